// One way to drive the page in each browser engine: Chromium through
// playwright-core, Firefox ESR through puppeteer-core over WebDriver BiDi, and
// WebKitGTK's MiniBrowser through WebKitWebDriver (selenium-webdriver) under an
// Xvfb of its own. Tests written against this run unchanged in all three; what
// an engine cannot do is said by a flag on the page, so that a test can skip
// that check with the reason.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { cropPng } from './png.js';

export const engineNames = ['chromium', 'firefox', 'webkit'];

function executable(file) {
  try {
    fs.accessSync(file, fs.constants.X_OK);
    return true;
  } catch {
    return false;
  }
}

function findOnPath(names) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    const found = names.map((name) => path.join(dir, name)).find(executable);
    if (found) return found;
  }
  return null;
}

// CHROMIUM, FIREFOX, WEBKIT_WEBDRIVER and MINIBROWSER name a browser that is
// not where Debian puts it.
function fromEnvironment(variable) {
  const file = process.env[variable];
  return file && executable(file) ? file : null;
}

export function findChromium() {
  if (process.env.CHROMIUM) return fromEnvironment('CHROMIUM');
  return findOnPath(['chromium', 'chromium-browser', 'google-chrome', 'google-chrome-stable']);
}

function findFirefox() {
  if (process.env.FIREFOX) return fromEnvironment('FIREFOX');
  return findOnPath(['firefox-esr', 'firefox']);
}

function findWebKitDriver() {
  if (process.env.WEBKIT_WEBDRIVER) return fromEnvironment('WEBKIT_WEBDRIVER');
  return findOnPath(['WebKitWebDriver']);
}

// Debian keeps MiniBrowser beside the library, in its multiarch folder.
function findMiniBrowser() {
  if (process.env.MINIBROWSER) return fromEnvironment('MINIBROWSER');
  for (const lib of ['/usr/lib', '/usr/local/lib']) {
    let entries;
    try {
      entries = fs.readdirSync(lib);
    } catch {
      continue;
    }
    for (const triplet of ['', ...entries]) {
      for (const version of ['webkit2gtk-4.1', 'webkit2gtk-4.0', 'webkitgtk-6.0']) {
        const candidate = path.join(lib, triplet, version, 'MiniBrowser');
        if (executable(candidate)) return candidate;
      }
    }
  }
  return null;
}

// Why an engine cannot run on this machine, or null when it can.
function whyMissing(name) {
  if (name === 'chromium') {
    return findChromium() ? null : 'Chromium was not found (Debian: apt-get install chromium, or set CHROMIUM to its path)';
  }
  if (name === 'firefox') {
    return findFirefox() ? null : 'Firefox was not found (Debian: apt-get install firefox-esr, or set FIREFOX to its path)';
  }
  const missing = [];
  if (!findWebKitDriver()) missing.push('WebKitWebDriver');
  if (!findMiniBrowser()) missing.push('MiniBrowser');
  if (!findOnPath(['Xvfb'])) missing.push('Xvfb');
  return missing.length
    ? `${missing.join(', ')} not found (Debian: apt-get install webkit2gtk-driver xvfb)`
    : null;
}

// DEMOS_BROWSERS (a comma list) picks engines, each of which must be here;
// without it, every engine found runs, and on CI every engine must be found.
export function availableEngines() {
  const asked = (process.env.DEMOS_BROWSERS || '').split(',').map((name) => name.trim()).filter(Boolean);
  for (const name of asked) {
    if (!engineNames.includes(name)) {
      throw new Error(`DEMOS_BROWSERS names ${name}: the engines are ${engineNames.join(', ')}`);
    }
  }
  const run = [];
  const skipped = [];
  for (const name of asked.length ? engineNames.filter((engine) => asked.includes(engine)) : engineNames) {
    const reason = whyMissing(name);
    if (!reason) {
      run.push(name);
    } else if (asked.length) {
      throw new Error(`DEMOS_BROWSERS asks for ${name}, but ${reason}`);
    } else if (process.env.CI === 'true') {
      throw new Error(`CI runs every engine, but ${reason}`);
    } else {
      skipped.push({ name, reason });
    }
  }
  return { run, skipped };
}

function sleep(ms) {
  return new Promise((resolve) => { setTimeout(resolve, ms); });
}

function describeFunction(fn) {
  const source = String(fn).replace(/\s+/g, ' ');
  return source.length > 160 ? `${source.slice(0, 160)}…` : source;
}

// What every engine's page shares: waitFor polls evaluate, so that a time-out
// reads the same in every engine and names what was awaited.
class Page {
  constructor(reducedMotionAsked) {
    this.errors = [];
    this.requests = [];
    this.reducedMotion = false;
    this.reducedMotionUnsupported = undefined;
    this.reducedMotionAsked = reducedMotionAsked;
  }

  async waitFor(fn, arg, timeoutMs = 10000) {
    const deadline = Date.now() + timeoutMs;
    let last;
    for (;;) {
      last = await this.evaluate(fn, arg);
      if (last) return last;
      if (Date.now() > deadline) {
        throw new Error(`waitFor timed out after ${timeoutMs} ms: ${describeFunction(fn)} `
          + `with ${JSON.stringify(arg)} last gave ${JSON.stringify(last)}`);
      }
      await sleep(25);
    }
  }

  // Playwright's and Puppeteer's pages tell alike of requests and errors.
  listenTo(page) {
    page.on('request', (request) => this.requests.push(request.url()));
    page.on('console', (message) => {
      if (message.type() === 'error') this.errors.push(message.text());
    });
    page.on('pageerror', (error) => this.errors.push(error.message));
  }

  // What goto awaits after the load: the page builds its sections after its
  // first paint, a task each, so that the load comes before them.
  async loaded() {
    await this.checkReducedMotion();
    await this.waitFor(() => document.querySelectorAll('.program-body').length === document.querySelectorAll('.program').length);
  }

  // The media query itself tells whether the emulation took.
  async checkReducedMotion() {
    const matches = await this.evaluate(() => matchMedia('(prefers-reduced-motion: reduce)').matches);
    if (this.reducedMotionAsked && !matches) {
      this.reducedMotionUnsupported = 'prefers-reduced-motion: reduce was asked for, but the page does not see it';
    }
    this.reducedMotion = Boolean(this.reducedMotionAsked && matches);
  }
}

export async function launchChromium() {
  const { chromium } = await import('playwright-core');
  const executablePath = findChromium();
  if (!executablePath) throw new Error(whyMissing('chromium'));
  return chromium.launch({
    executablePath,
    headless: true,
    // Chromium's sandbox cannot start as root.
    chromiumSandbox: process.getuid?.() !== 0,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
}

class PlaywrightPage extends Page {
  constructor(page, reducedMotion) {
    super(reducedMotion);
    this.page = page;
    this.listenTo(page);
  }

  async goto(url) {
    await this.page.goto(url);
    await this.loaded();
  }

  evaluate(fn, arg) { return this.page.evaluate(fn, arg); }

  click(selector) { return this.page.locator(selector).first().click(); }

  press(key) { return this.page.keyboard.press(key === 'Space' ? ' ' : key); }

  type(text) { return this.page.keyboard.type(text); }

  async screenshot(file, clip) {
    await this.page.screenshot({ path: file, fullPage: true, ...(clip ? { clip } : {}) });
  }

  close() { return this.page.close(); }
}

class PlaywrightBrowser {
  constructor(browser) { this.browser = browser; }

  async newPage({ width = 1200, height = 900, reducedMotion = false, darkScheme = false } = {}) {
    const page = await this.browser.newPage({
      viewport: { width, height },
      reducedMotion: reducedMotion ? 'reduce' : 'no-preference',
      colorScheme: darkScheme ? 'dark' : 'light',
    });
    return new PlaywrightPage(page, reducedMotion);
  }

  close() { return this.browser.close(); }
}

// Over BiDi, Puppeteer emulates no media feature; Firefox's own preferences
// do, for a whole browser, so a page with reduced motion or a dark scheme
// gets a browser of its own.
async function launchFirefox({ reducedMotion = false, darkScheme = false } = {}) {
  const { default: puppeteer } = await import('puppeteer-core');
  const executablePath = findFirefox();
  if (!executablePath) throw new Error(whyMissing('firefox'));
  return puppeteer.launch({
    browser: 'firefox',
    protocol: 'webDriverBiDi',
    executablePath,
    headless: true,
    extraPrefsFirefox: {
      'ui.prefersReducedMotion': reducedMotion ? 1 : 0,
      // 0 is dark, 1 light, whatever the system says.
      'layout.css.prefers-color-scheme.content-override': darkScheme ? 0 : 1,
    },
  });
}

// Puppeteer names keys as Playwright does, but a chord is pressed key by key.
async function pressChord(keyboard, key) {
  const keys = key === '+' ? ['+'] : key.split('+');
  const last = keys.pop();
  for (const modifier of keys) await keyboard.down(modifier);
  await keyboard.press(last === 'Space' ? ' ' : last);
  for (const modifier of keys.reverse()) await keyboard.up(modifier);
}

class PuppeteerPage extends Page {
  constructor(page, reducedMotion) {
    super(reducedMotion);
    this.page = page;
    this.listenTo(page);
  }

  async goto(url) {
    await this.page.goto(url, { waitUntil: 'load' });
    await this.loaded();
  }

  evaluate(fn, arg) { return this.page.evaluate(fn, arg); }

  // Puppeteer clicks at a point measured a moment before: a view that moves
  // in between (a recording drawn above, a line cleared) takes the click
  // elsewhere. As Playwright does, the click waits (up to a second) till the
  // element stands still and is what the point hits.
  async click(selector) {
    const element = await this.page.waitForSelector(selector);
    await element.scrollIntoViewIfNeeded();
    const point = await element.evaluate((target) => new Promise((resolve) => {
      let before = null;
      let looks = 0;
      const look = () => {
        const box = target.getBoundingClientRect();
        const x = box.x + box.width / 2;
        const y = box.y + box.height / 2;
        const still = before !== null && before.x === box.x && before.y === box.y
          && before.width === box.width && before.height === box.height;
        const hit = document.elementFromPoint(x, y);
        looks += 1;
        if ((still && hit !== null && target.contains(hit)) || looks > 50) resolve({ x, y });
        else {
          before = box;
          setTimeout(look, 20);
        }
      };
      look();
    }));
    await this.page.mouse.click(point.x, point.y);
  }

  press(key) { return pressChord(this.page.keyboard, key); }

  type(text) { return this.page.keyboard.type(text); }

  // Puppeteer's clip is in page coordinates once it may reach past the view.
  async screenshot(file, clip) {
    await this.page.screenshot(clip
      ? { path: file, clip, captureBeyondViewport: true }
      : { path: file, fullPage: true });
  }

  close() { return this.page.close(); }
}

class PuppeteerBrowser {
  constructor(browser) {
    this.browser = browser;
    this.otherBrowsers = new Map();
  }

  async newPage({ width = 1200, height = 900, reducedMotion = false, darkScheme = false } = {}) {
    let browser = this.browser;
    if (reducedMotion || darkScheme) {
      const key = `${reducedMotion} ${darkScheme}`;
      if (!this.otherBrowsers.has(key)) this.otherBrowsers.set(key, launchFirefox({ reducedMotion, darkScheme }));
      browser = await this.otherBrowsers.get(key);
    }
    // A context of its own, as each page of the other engines has: nothing
    // kept by one page (storage, caches) is seen by the next.
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    await page.setViewport({ width, height });
    const made = new PuppeteerPage(page, reducedMotion);
    made.close = () => context.close();
    return made;
  }

  async close() {
    for (const other of this.otherBrowsers.values()) await (await other).close();
    await this.browser.close();
  }
}

// Xvfb and WebKitWebDriver would outlive a test run that ends without closing
// its browser: they end with it.
const children = new Set();
process.on('exit', () => {
  for (const child of children) child.kill();
});

function track(child) {
  children.add(child);
  child.once('exit', () => children.delete(child));
  return child;
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// MiniBrowser has no headless mode: an X server of its own, on the display
// that Xvfb picks and tells through a file descriptor.
function startXvfb() {
  return new Promise((resolve, reject) => {
    const xvfb = track(spawn(findOnPath(['Xvfb']), ['-displayfd', '3', '-screen', '0', '1920x1200x24', '-nolisten', 'tcp'],
      { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] }));
    let told = '';
    let said = '';
    xvfb.stderr.on('data', (data) => { said += data; });
    xvfb.stdio[3].on('data', (data) => {
      told += data;
      if (told.includes('\n')) resolve({ process: xvfb, display: `:${told.trim()}` });
    });
    xvfb.once('error', reject);
    xvfb.once('exit', (code) => reject(new Error(`Xvfb exited with status ${code}: ${said.trim()}`)));
  });
}

function answers(url) {
  return new Promise((resolve) => {
    http.get(url, (response) => { response.resume(); resolve(response.statusCode === 200); })
      .on('error', () => resolve(false));
  });
}

// Each page is a MiniBrowser of its own, in a WebKitWebDriver of its own: a
// reduced-motion one sees GTK's animations turned off, which WebKitGTK reads
// as prefers-reduced-motion: reduce. MiniBrowser's toolbar would keep its
// window 447 px wide at least; GTK's style shrinks it, and the page is drawn
// by WebKit, untouched by it.
async function startWebKitDriver(display, reducedMotion, darkScheme) {
  const port = await freePort();
  const env = { ...process.env, DISPLAY: display };
  delete env.WAYLAND_DISPLAY;
  const config = fs.mkdtempSync(path.join(os.tmpdir(), 'demos-webkit-'));
  fs.mkdirSync(path.join(config, 'gtk-3.0'));
  fs.writeFileSync(path.join(config, 'gtk-3.0', 'settings.ini'),
    `[Settings]\ngtk-enable-animations=${reducedMotion ? 0 : 1}\n`
    + `gtk-application-prefer-dark-theme=${darkScheme ? 1 : 0}\n`);
  fs.writeFileSync(path.join(config, 'gtk-3.0', 'gtk.css'),
    '* { font-size: 1px; min-width: 0; min-height: 0; padding: 0; margin: 0; border-width: 0; }\n');
  env.XDG_CONFIG_HOME = config;
  // Xvfb has no GPU: Skia's GPU painting threads then draw through Mesa's
  // software GL, which crashed the page's process under load (a segfault in
  // swrast_dri.so, and the session gone). Skia paints on the CPU instead.
  env.WEBKIT_SKIA_ENABLE_CPU_RENDERING = '1';
  const driver = track(spawn(findWebKitDriver(), [`--port=${port}`], { env, stdio: 'ignore' }));
  const url = `http://127.0.0.1:${port}`;
  const deadline = Date.now() + 10000;
  while (!(await answers(`${url}/status`))) {
    if (driver.exitCode !== null) throw new Error(`WebKitWebDriver exited with status ${driver.exitCode}`);
    if (Date.now() > deadline) throw new Error('WebKitWebDriver did not answer within 10 s');
    await sleep(50);
  }
  const stop = () => {
    driver.kill();
    fs.rmSync(config, { recursive: true, force: true });
  };
  return { url, stop };
}

// Catches what a console would show, from just after each load on: WebDriver
// classic cannot see the console itself.
function watchErrors() {
  if (window.__pageErrors) return;
  const seen = [];
  window.__pageErrors = seen;
  const original = console.error;
  console.error = function error(...values) {
    seen.push(values.map(String).join(' '));
    return original.apply(this, values);
  };
  window.addEventListener('error', (event) => seen.push(event.message));
  window.addEventListener('unhandledrejection', (event) => seen.push(String(event.reason?.message ?? event.reason)));
}

function drainErrors() {
  const seen = window.__pageErrors || [];
  return seen.splice(0, seen.length);
}

const webdriverKeys = {
  Enter: 'ENTER',
  Tab: 'TAB',
  ArrowRight: 'ARROW_RIGHT',
  ArrowLeft: 'ARROW_LEFT',
  ArrowUp: 'ARROW_UP',
  ArrowDown: 'ARROW_DOWN',
  Space: 'SPACE',
  Home: 'HOME',
  End: 'END',
  PageUp: 'PAGE_UP',
  PageDown: 'PAGE_DOWN',
  Escape: 'ESCAPE',
  Backspace: 'BACK_SPACE',
  Control: 'CONTROL',
  Shift: 'SHIFT',
  Alt: 'ALT',
};

class WebKitPage extends Page {
  constructor(driver, stopDriver, reducedMotion) {
    super(reducedMotion);
    this.driver = driver;
    this.stopDriver = stopDriver;
    this.requests = null;
  }

  async goto(url) {
    await this.collectErrors();
    await this.driver.get(url);
    await this.driver.executeScript(`(${watchErrors})()`);
    await this.loaded();
  }

  async collectErrors() {
    try {
      this.errors.push(...await this.driver.executeScript(`return (${drainErrors})()`));
    } catch {
      // no page yet
    }
  }

  // The script's promise is awaited by WebDriver itself; the argument goes in
  // as JSON, so that it arrives as it would through the other drivers.
  async evaluate(fn, arg) {
    const [value, errors] = await this.driver.executeScript(
      `return Promise.resolve((${fn})(${JSON.stringify(arg) ?? 'undefined'}))`
      + `.then((value) => [value === undefined ? null : value, (${drainErrors})()]);`);
    this.errors.push(...errors);
    return value;
  }

  // WebKitWebDriver's click may answer before the page has handled it, so
  // that what the test reads next is the page from before the click: it
  // waits (up to 2 s: a disabled button hears no click) till the click has
  // come up to the window, past the page's own handlers. The driver scrolls
  // the element into view, then clicks at the point where it then stood:
  // where the page scrolled in between, the click lands on whatever stands
  // there, and the test would fail later and elsewhere. So the click waits
  // (up to a second) till the element has stood still for two frames, as
  // Playwright's does, and a click heard outside the element fails here,
  // saying where it landed.
  async click(selector) {
    const { By } = await import('selenium-webdriver');
    await this.waitFor(async (meant) => {
      const target = document.querySelector(meant);
      if (!target) return true;
      const box = () => JSON.stringify(target.getBoundingClientRect());
      const before = box();
      await new Promise((done) => { requestAnimationFrame(() => requestAnimationFrame(done)); });
      return box() === before;
    }, selector, 1000).catch(() => {});
    await this.driver.executeScript(`window.__click = null;
      window.addEventListener('click', (event) => {
        const meant = document.querySelector(${JSON.stringify(selector)});
        const box = meant?.getBoundingClientRect();
        window.__click = { inside: Boolean(meant?.contains(event.target)), at: [event.clientX, event.clientY],
          on: event.target.tagName + (event.target.className ? '.' + String(event.target.className).split(' ').join('.') : ''),
          box: box && [box.left, box.top, box.right, box.bottom].map(Math.round) };
      }, { once: true, capture: true });`);
    await (await this.driver.findElement(By.css(selector))).click();
    const heard = await this.waitFor(() => window.__click, null, 2000).catch(() => null);
    if (heard && !heard.inside) {
      throw new Error(`the click on ${selector} landed on ${heard.on} at (${heard.at}), the element then standing at ${JSON.stringify(heard.box)}`);
    }
  }

  async press(key) {
    const { Key } = await import('selenium-webdriver');
    const keys = (key === '+' ? ['+'] : key.split('+')).map((one) => {
      if (webdriverKeys[one]) return Key[webdriverKeys[one]];
      if ([...one].length === 1) return one;
      throw new Error(`press does not know the key ${one}`);
    });
    const last = keys.pop();
    let actions = this.driver.actions();
    for (const modifier of keys) actions = actions.keyDown(modifier);
    actions = actions.keyDown(last).keyUp(last);
    for (const modifier of keys.reverse()) actions = actions.keyUp(modifier);
    await actions.perform();
  }

  async type(text) {
    await this.driver.actions().sendKeys(text).perform();
  }

  // WebDriver shoots the view alone: the view is grown to the whole page (or
  // to the clip's bottom-right corner) for the shot, and the PNG cut there.
  async screenshot(file, clip) {
    const [viewWidth, viewHeight] = await this.evaluate(() => [innerWidth, innerHeight]);
    const size = await this.evaluate(() => [document.documentElement.scrollWidth, document.documentElement.scrollHeight]);
    const want = clip
      ? [Math.max(viewWidth, Math.ceil(clip.x + clip.width)), Math.max(viewHeight, Math.ceil(clip.y + clip.height))]
      : size;
    await this.resizeView(want[0], want[1]);
    try {
      await this.evaluate(() => new Promise((done) => { scrollTo(0, 0); requestAnimationFrame(() => requestAnimationFrame(done)); }));
      const shot = Buffer.from(await this.driver.takeScreenshot(), 'base64');
      const box = clip || { x: 0, y: 0, width: size[0], height: size[1] };
      fs.writeFileSync(file, cropPng(shot, box));
    } finally {
      await this.resizeView(viewWidth, viewHeight);
    }
  }

  // The window's frame is whatever is left of its size after the view. The
  // window takes its new size a moment after the driver answers: read at
  // once, the view and the window can be of two sizes, and the driver once
  // refused the height then asked for ("Invalid height value", on a loaded
  // machine). So each resize is waited for before the sizes are read again,
  // and a size out of range is said with what it was made from.
  async resizeView(width, height) {
    const viewIs = ([w, h]) => innerWidth === w && innerHeight === h;
    for (let attempt = 0; attempt < 3; attempt++) {
      const [innerW, innerH] = await this.evaluate(() => [innerWidth, innerHeight]);
      if (innerW === width && innerH === height) return;
      const rect = await this.driver.manage().window().getRect();
      const asked = { width: rect.width + width - innerW, height: rect.height + height - innerH };
      if (![asked.width, asked.height].every((size) => Number.isInteger(size) && size >= 1)) {
        throw new Error(`a view of ${width}×${height} asks for a window of ${asked.width}×${asked.height}: `
          + `the window is ${rect.width}×${rect.height}, its view ${innerW}×${innerH}`);
      }
      await this.driver.manage().window().setRect(asked);
      await this.waitFor(viewIs, [width, height], 2000).catch(() => {});
    }
  }

  async close() {
    try {
      await this.driver.quit();
    } finally {
      this.stopDriver();
    }
  }
}

// A MiniBrowser that never starts would hold its session's request, and the
// test file, for as long as CI allows (seen once: 28 minutes). Each start has
// a minute; one that has not answered by then is ended and made again, once.
const webKitStartLimitMs = 60000;

async function startWebKitSession(display, reducedMotion, darkScheme) {
  const { Builder } = await import('selenium-webdriver');
  for (let attempt = 1; ; attempt++) {
    const server = await startWebKitDriver(display, reducedMotion, darkScheme);
    let timer;
    const late = new Promise((resolve, reject) => {
      timer = setTimeout(() => reject(new Error(`MiniBrowser did not start within ${webKitStartLimitMs / 1000} s`)), webKitStartLimitMs);
    });
    try {
      const driver = await Promise.race([late, new Builder().usingServer(server.url).withCapabilities({
        browserName: 'MiniBrowser',
        'webkitgtk:browserOptions': { binary: findMiniBrowser(), args: ['--automation'] },
      }).build()]);
      await driver.manage().setTimeouts({ script: 30000 });
      return { server, driver };
    } catch (error) {
      server.stop();
      if (attempt === 2 || !/did not start/.test(error.message)) throw error;
      console.log(`# ${error.message}: starting it again`);
    } finally {
      clearTimeout(timer);
    }
  }
}

class WebKitBrowser {
  constructor(xvfb) {
    this.xvfb = xvfb;
    this.pages = new Set();
  }

  async newPage({ width = 1200, height = 900, reducedMotion = false, darkScheme = false } = {}) {
    const { server, driver } = await startWebKitSession(this.xvfb.display, reducedMotion, darkScheme);
    const page = new WebKitPage(driver, server.stop, reducedMotion);
    await driver.get('about:blank');
    await page.resizeView(width, height);
    this.pages.add(page);
    const close = page.close.bind(page);
    page.close = async () => {
      this.pages.delete(page);
      await close();
    };
    return page;
  }

  async close() {
    for (const page of [...this.pages]) await page.close().catch(() => {});
    this.xvfb.process.kill();
  }
}

// Starts the engine headless (WebKit: MiniBrowser under an Xvfb of its own).
export async function launch(name) {
  if (!engineNames.includes(name)) throw new Error(`no engine is called ${name}`);
  const reason = whyMissing(name);
  if (reason) throw new Error(reason);
  if (name === 'chromium') return new PlaywrightBrowser(await launchChromium());
  if (name === 'firefox') return new PuppeteerBrowser(await launchFirefox());
  return new WebKitBrowser(await startXvfb());
}
