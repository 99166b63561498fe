// Makes the site into one page that works opened from disk, with no server
// and no request:
//
//   node single_file.js SITE_DIR OUTPUT.html [--replace=NAME=FILE]... [--leave-out=NAME]...
//
// --replace puts FILE's bytes in the place of the site's file NAME (such as
// a script bundled whole, in place of one that loads a chunk, which a page
// from disk cannot); --leave-out drops a file of the site (such as that
// chunk), or a folder named with a / at its end, from the single file.
//
// In SITE_DIR/index.html each <script src> and <link rel="stylesheet"> that
// names a file of the site is replaced by that file's text, and any other
// src or href naming one (the icon, an image) by a data: URL. Every other
// file of the site goes into <script type="application/json" id="site-files">,
// where site_files.js reads it. A reference to anything outside the site
// stops the build, since the single file would then request it.
import fs from 'node:fs';
import path from 'node:path';

const types = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.wasm': 'application/wasm',
};

const strictUtf8 = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });

function fail(message) {
  console.error(`single_file.js: ${message}`);
  process.exit(1);
}

// Every file under dir, as sorted paths relative to it with / between names.
function listFiles(dir, prefix = '') {
  return fs.readdirSync(path.join(dir, prefix), { withFileTypes: true })
    .flatMap((entry) => {
      const name = prefix ? `${prefix}/${entry.name}` : entry.name;
      return entry.isDirectory() ? listFiles(dir, name) : [name];
    })
    .sort();
}

// The file's text when it is UTF-8 without NUL, which JSON carries as it is.
function asText(bytes) {
  try {
    const text = strictUtf8.decode(bytes);
    return text.includes('\0') ? null : text;
  } catch {
    return null;
  }
}

function typeOf(name, isText) {
  const type = types[path.extname(name).toLowerCase()]
    || (isText ? 'text/plain' : 'application/octet-stream');
  return isText ? `${type};charset=utf-8` : type;
}

function main(args) {
  const usage = 'usage: node single_file.js SITE_DIR OUTPUT.html [--replace=NAME=FILE]... [--leave-out=NAME]...';
  const [siteDir, output] = args.filter((arg) => !arg.startsWith('--'));
  if (!siteDir || !output) fail(usage);
  const replaced = new Map();
  const leftOut = new Set();
  for (const option of args.filter((arg) => arg.startsWith('--'))) {
    const replace = /^--replace=([^=]+)=(.+)$/.exec(option);
    const leaveOut = /^--leave-out=(.+)$/.exec(option);
    if (replace) replaced.set(replace[1], replace[2]);
    else if (leaveOut) leftOut.add(leaveOut[1]);
    else fail(`${option}: ${usage}`);
  }
  // A source map serves a developer's tools, which find it only beside a
  // served script: the single file leaves the maps out.
  // A name that ends in / leaves out the folder.
  const isLeftOut = (name) => [...leftOut].some((each) => (each.endsWith('/') ? name.startsWith(each) : name === each));
  const files = new Map(listFiles(siteDir).filter((name) => !name.endsWith('.map') && !isLeftOut(name))
    .map((name) => [name, fs.readFileSync(replaced.has(name) ? replaced.get(name) : path.join(siteDir, name))]));
  for (const name of [...replaced.keys(), ...leftOut]) {
    const inSite = name.endsWith('/') ? listFiles(siteDir).some((each) => each.startsWith(name)) : listFiles(siteDir).includes(name);
    if (!inSite) fail(`${name} is not a file or folder of ${siteDir}`);
  }
  if (!files.has('index.html')) fail(`${siteDir} holds no index.html`);
  const used = new Set(['index.html']);

  // The site path that reference names from a file in folder base, or null
  // when it names no file here (a fragment, a data: URL, an anchor's target).
  function sitePath(reference, base, where) {
    const bare = reference.replace(/[?#].*$/s, '');
    if (bare === '' || /^data:/i.test(reference)) return null;
    if (/^[a-z][a-z0-9+.-]*:|^\/\//i.test(reference)) fail(`${where} names ${reference}, outside the site`);
    const name = path.posix.normalize(bare.startsWith('/') ? bare.slice(1) : path.posix.join(base, bare));
    if (!files.has(name)) fail(`${where} names ${reference}, which is not a file of the site`);
    used.add(name);
    return name;
  }

  function dataUrl(name) {
    const bytes = files.get(name);
    return `data:${typeOf(name, asText(bytes) !== null)};base64,${bytes.toString('base64')}`;
  }

  function styleText(css, base, where) {
    if (/@import/i.test(css)) fail(`${where} imports another style sheet, which cannot be inlined`);
    return css
      .replace(/url\(\s*(?:"([^"]*)"|'([^']*)'|([^)\s]*))\s*\)/g, (whole, double, single, plain) => {
        const name = sitePath(double ?? single ?? plain, base, where);
        return name ? `url("${dataUrl(name)}")` : whole;
      })
      .replace(/<\/style/gi, '<\\/style');
  }

  function readText(name, where) {
    const text = asText(files.get(name));
    if (text === null) fail(`${where} names ${name}, which is not UTF-8 text`);
    return text;
  }

  const page = readText('index.html', 'index.html');
  const deferred = [];
  const tags = /<!--[\s\S]*?-->|<script\b([^>]*)>([\s\S]*?)<\/script\s*>|<style\b([^>]*)>([\s\S]*?)<\/style\s*>|<([a-z][a-z0-9-]*)\b([^>]*)>/gi;
  let inlined = page.replace(tags, (whole, scriptAttributes, scriptText, styleAttributes, css, tag, attributes) => {
    if (scriptAttributes !== undefined) {
      const attrs = parseAttributes(scriptAttributes);
      if (!attrs.has('src')) return whole;
      const name = sitePath(attrs.get('src'), '', `index.html's <script src>`);
      const isModule = (attrs.get('type') || '').toLowerCase() === 'module';
      // Without src, defer means nothing: such a script moves to the end of
      // the body, where it still runs after the page is parsed, in order.
      const moves = attrs.has('defer') || isModule;
      for (const dropped of ['src', 'defer', 'async']) attrs.delete(dropped);
      const code = readText(name, `index.html's <script src="${name}">`)
        .replace(/^\/\/# sourceMappingURL=.*$/m, '')
        .replace(/<\/script/gi, '<\\/script');
      const element = `<script${serialise(attrs)}>\n${code}\n//# sourceURL=${name}\n</script>`;
      if (!moves) return element;
      deferred.push(element);
      return '';
    }
    if (styleAttributes !== undefined) {
      return `<style${styleAttributes}>${styleText(css, '', 'index.html\'s <style>')}</style>`;
    }
    if (!tag) return whole;
    const attrs = parseAttributes(attributes);
    const lowerTag = tag.toLowerCase();
    const rel = (attrs.get('rel') || '').toLowerCase().split(/\s+/);
    if (lowerTag === 'link' && rel.includes('stylesheet') && attrs.has('href')) {
      const name = sitePath(attrs.get('href'), '', `index.html's <link rel="stylesheet">`);
      const media = attrs.has('media') ? serialise(new Map([['media', attrs.get('media')]])) : '';
      const base = path.posix.dirname(name) === '.' ? '' : path.posix.dirname(name);
      return `<style${media}>\n${styleText(readText(name, name), base, name)}</style>`;
    }
    // An anchor's target is a page to go to, not one that this page loads.
    if (lowerTag === 'a') return whole;
    let changed = false;
    for (const attribute of ['src', 'href']) {
      if (!attrs.has(attribute)) continue;
      const name = sitePath(attrs.get(attribute), '', `index.html's <${tag} ${attribute}>`);
      if (name) {
        attrs.set(attribute, dataUrl(name));
        changed = true;
      }
    }
    return changed ? `<${tag}${serialise(attrs)}>` : whole;
  });

  if (deferred.length) {
    const end = inlined.search(/<\/body\s*>/i);
    const moved = `${deferred.join('\n')}\n`;
    inlined = end < 0 ? inlined + moved : inlined.slice(0, end) + moved + inlined.slice(end);
  }

  const embedded = [...files.keys()].filter((name) => !used.has(name)).map((name) => {
    const bytes = files.get(name);
    const text = asText(bytes);
    const file = text === null
      ? { type: typeOf(name, false), base64: bytes.toString('base64') }
      : { type: typeOf(name, true), text };
    return `${JSON.stringify(name)}: ${JSON.stringify(file)}`;
  });
  // In JSON a < can only stand in a string, where \u003c means the same and
  // cannot end the element early.
  const json = `{\n${embedded.join(',\n')}\n}`.replace(/</g, '\\u003c');
  const data = `<script type="application/json" id="site-files">\n${json}\n</script>\n`;

  // Before the first script, so that any script finds the files already parsed;
  // after <meta charset>, which must stay in the first kilobyte.
  let at = inlined.search(/<script\b/i);
  if (at < 0) at = inlined.search(/<\/head\s*>/i);
  if (at < 0) fail('index.html has neither a script nor a </head> to put the files before');
  fs.writeFileSync(output, inlined.slice(0, at) + data + inlined.slice(at));
}

function parseAttributes(text) {
  const attrs = new Map();
  const pattern = /([^\s"'>/=]+)(?:\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'=<>`]+)))?/g;
  for (const [, name, double, single, plain] of text.matchAll(pattern)) {
    attrs.set(name.toLowerCase(), (double ?? single ?? plain ?? '').replace(/&amp;/g, '&'));
  }
  return attrs;
}

function serialise(attrs) {
  return [...attrs].map(([name, value]) =>
    (value === '' ? ` ${name}` : ` ${name}="${value.replace(/&/g, '&amp;').replace(/"/g, '&quot;')}"`)).join('');
}

main(process.argv.slice(2));
