// ESLint for the page's code, its tools and its tests (npx eslint, in web/).
// Each part of the page sees only the globals of where it runs, so that a
// name of another place is an error: the core runs in the page, in a
// Worker and under node, and sees none of the DOM's or a Worker's; the views
// see the DOM's; the learner's Worker a Worker's. Beyond the recommended
// rules, those chosen catch what this code has gone wrong on, or could: a
// name shadowed in a nested function (this code nests many), == where ===
// was meant, a let that never changes, a promise made and dropped in a loop.
import js from '@eslint/js';
import globals from 'globals';

// What the core may use wherever it runs.
const everywhere = Object.fromEntries(['fetch', 'Response', 'URL', 'atob', 'btoa', 'performance', 'TextEncoder', 'TextDecoder',
  'WebAssembly', 'setTimeout', 'clearTimeout', 'console', 'CompressionStream', 'DecompressionStream']
  .map((name) => [name, 'readonly']));

const rules = {
  ...js.configs.recommended.rules,
  eqeqeq: ['error', 'always'],
  'no-shadow': ['error', { builtinGlobals: false }],
  'prefer-const': ['error', { destructuring: 'all' }],
  'no-var': 'error',
  'no-implicit-globals': 'error',
  'no-unused-vars': ['error', { args: 'after-used', argsIgnorePattern: '^unused', caughtErrors: 'none', ignoreRestSiblings: true }],
  'no-promise-executor-return': 'error',
  'no-constant-binary-expression': 'error',
  'no-self-compare': 'error',
  'no-new-func': 'error',
  'no-eval': 'error',
  'no-unmodified-loop-condition': 'error',
};

export default [
  { ignores: ['node_modules/', 'tests/node_modules/', 'standard_streams.js', 'run_under_node.js'] },
  {
    files: ['page/core/**/*.js'],
    languageOptions: { globals: everywhere },
    rules: {
      ...rules,
      'no-restricted-globals': ['error', ...['document', 'window', 'self', 'navigator', 'localStorage'].map((name) => ({
        name, message: 'The core runs in the page, a Worker and node alike: hand it what it needs.',
      }))],
    },
  },
  { files: ['page/views/**/*.js'], languageOptions: { globals: globals.browser }, rules },
  { files: ['page/worker/**/*.js'], languageOptions: { globals: globals.worker }, rules },
  // A function of the page that a reader cannot take in at once is cut into parts.
  { files: ['page/**/*.js'], rules: { 'max-lines-per-function': ['error', { max: 60, skipBlankLines: true, skipComments: true }] } },
  { files: ['*.js', 'tools/**/*.js', 'tests/**/*.js'], languageOptions: { globals: { ...globals.node, ...globals.browser } }, rules },
  { files: ['tests/**/*.cjs'], languageOptions: { sourceType: 'commonjs', globals: globals.node }, rules },
];
