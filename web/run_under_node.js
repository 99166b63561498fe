// Started as `node PROGRAM.js`, the program runs at once on the console's
// streams. Its .wasm is read from beside it: node's fetch takes no file paths.
if (typeof module === 'object' && typeof require === 'function' && require.main === module) {
  module.exports({ wasmBinary: require('fs').readFileSync(__filename.replace(/\.js$/, '.wasm')) });
}
