// Chromium alone, behind the interface that the browser tests are written
// against, until the seam for every engine is merged in its place.
'use strict';

const { launchChromium } = require('./site_server');

function availableEngines() {
  return { run: ['chromium'], skipped: [] };
}

function wrapPage(page, reducedMotion) {
  return {
    reducedMotion,
    reducedMotionUnsupported: null,
    goto: (url) => page.goto(url),
    evaluate: (fn, arg) => page.evaluate(fn, arg),
    waitFor: (fn, arg, ms = 10000) => page.waitForFunction(fn, arg, { timeout: ms }),
    click: (selector) => page.click(selector),
    press: (key) => page.keyboard.press(key),
    type: (text) => page.keyboard.type(text),
    screenshot: (file, clip) => page.screenshot({ path: file, fullPage: true, clip }),
    close: () => page.close(),
  };
}

async function launch(name) {
  if (name !== 'chromium') throw new Error(`${name} is not available here`);
  const browser = await launchChromium();
  return {
    async newPage({ width = 1200, height = 900, reducedMotion = false } = {}) {
      const page = await browser.newPage({
        viewport: { width, height },
        reducedMotion: reducedMotion ? 'reduce' : 'no-preference',
      });
      page.setDefaultTimeout(10000);
      return wrapPage(page, Boolean(reducedMotion));
    },
    close: () => browser.close(),
  };
}

module.exports = { availableEngines, launch };
