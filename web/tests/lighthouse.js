// The served page as Lighthouse sees it, as a phone and as a desktop, in
// Debian's Chromium: every category at 0.95 or more, and a layout that does
// not jump as the page builds its consoles, sources and call views. Beside
// it, Chromium's own record of layout shifts names what moved, at widths
// from a small phone's to a wide screen's.
// npm test runs this file after the other browser tests, alone: Lighthouse's
// timings are the host's, and those tests' browsers would share its CPU.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { availableEngines, findChromium, launchChromium } from './engines.js';
import { serve } from './site_server.js';

const categories = ['performance', 'accessibility', 'best-practices', 'seo'];
const lowestScore = 0.95;
const shiftLimit = 0.1;
// Compression and cache lifetimes are the server's to give, not the page's.
const hostAudits = ['uses-text-compression', 'uses-long-cache-ttl'];
// The median of a few runs is judged, each run's scores shown: what is left
// of the host's noise after cpuSlowdown.
const runsPerFormFactor = 3;

// Debian's Chromium, with nothing of its own that reaches for the network,
// which this machine does not have.
const chromiumFlags = ['--headless=new', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];
// Chromium's sandbox cannot start as root.
if (process.getuid?.() === 0) chromiumFlags.push('--no-sandbox');

const formFactors = [
  { name: 'mobile', config: async () => ({ extends: 'lighthouse:default' }) },
  { name: 'desktop', config: async () => (await import('lighthouse/core/config/desktop-config.js')).default },
];

// Lighthouse's phone is the host's CPU slowed down 4 times, which presumes a
// host of benchmark index about 1533; on a slower or busier one the same page
// blocks for several times as long (here, at indices from 550 to 1400, total
// blocking time went from 530 ms to 40 ms). Lighthouse's way of keeping its
// phone the same on every host is a slowdown calibrated from the host's
// benchmark index, by the table its documentation points to; the index is
// measured by Lighthouse's own page function, in the browser about to run.
function calibratedSlowdown(index) {
  if (index >= 1300) return 3 + (index - 1300) / 233;
  if (index >= 800) return 2 + (index - 800) / 500;
  return Math.max(1, 1 + (index - 150) / 650);
}

async function benchmarkIndex(port) {
  const { chromium } = await import('playwright-core');
  const { pageFunctions } = await import('lighthouse/core/lib/page-functions.js');
  const browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`);
  try {
    const page = await browser.contexts()[0].newPage();
    const index = await page.evaluate(`(${pageFunctions.computeBenchmarkIndex})()`);
    await page.close();
    return index;
  } finally {
    await browser.close();
  }
}

async function runLighthouse(url, baseConfig) {
  const { default: lighthouse } = await import('lighthouse');
  const chromeLauncher = await import('chrome-launcher');
  const chrome = await chromeLauncher.launch({ chromePath: findChromium(), chromeFlags: chromiumFlags, logLevel: 'silent' });
  try {
    const throttling = { ...(baseConfig.settings?.throttling || (await import('lighthouse/core/config/constants.js')).throttling.mobileSlow4G) };
    const host = await benchmarkIndex(chrome.port);
    // The desktop is the host itself (a slowdown of 1), as Lighthouse has it.
    if (throttling.cpuSlowdownMultiplier > 1) throttling.cpuSlowdownMultiplier = calibratedSlowdown(host);
    const config = {
      ...baseConfig,
      settings: {
        ...baseConfig.settings,
        onlyCategories: categories,
        skipAudits: hostAudits,
        // Lighthouse's own choice, simulate: the network is modelled, not
        // throttled, so that only the page's main-thread work is measured.
        throttlingMethod: 'simulate',
        throttling,
      },
    };
    const result = await lighthouse(url, { port: chrome.port, logLevel: 'error', output: 'json' }, config);
    return { report: result.lhr, host, slowdown: throttling.cpuSlowdownMultiplier };
  } finally {
    await chrome.kill();
  }
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// The audits that cost a category its points, each with what it measured.
function failingAudits(report, category) {
  return report.categories[category].auditRefs
    .filter((ref) => ref.weight > 0)
    .map((ref) => report.audits[ref.id])
    .filter((audit) => audit.score !== null && audit.score < 1)
    .map((audit) => `${audit.id} ${audit.score}${audit.displayValue ? ` (${audit.displayValue})` : ''}`);
}

function scoresOf(report) {
  return categories.map((category) => `${category} ${report.categories[category].score}`).join(', ');
}

const engines = availableEngines();
const chromiumSkipped = engines.skipped.find((engine) => engine.name === 'chromium');
const skipReason = chromiumSkipped ? chromiumSkipped.reason
  : engines.run.includes('chromium') ? null : 'DEMOS_BROWSERS leaves Chromium out';

describe('the page as Lighthouse sees it', { skip: skipReason || false }, () => {
  let server;
  before(async () => { server = await serve(); });
  after(async () => { if (server) await server.close(); });

  for (const formFactor of formFactors) {
    test(`as ${formFactor.name}: every category at ${lowestScore} or more, layout shift under ${shiftLimit}`, async (t) => {
      const config = await formFactor.config();
      const reports = [];
      for (let run = 0; run < runsPerFormFactor; run++) {
        const { report, host, slowdown } = await runLighthouse(server.url, config);
        assert.equal(report.runtimeError, undefined, `Lighthouse failed: ${JSON.stringify(report.runtimeError)}`);
        t.diagnostic(`run ${run + 1}: ${scoresOf(report)}, cumulative layout shift `
          + `${report.audits['cumulative-layout-shift'].numericValue.toFixed(3)}, total blocking time `
          + `${Math.round(report.audits['total-blocking-time'].numericValue)} ms; host's benchmark index `
          + `${Math.round(host)}, CPU slowed ${slowdown.toFixed(2)} times`);
        reports.push(report);
      }
      const problems = [];
      for (const category of categories) {
        const score = median(reports.map((report) => report.categories[category].score));
        if (score >= lowestScore) continue;
        const worst = reports.find((report) => report.categories[category].score === score);
        problems.push(`${category} ${score}: ${failingAudits(worst, category).join('; ') || 'no audit below 1'}`);
      }
      const shift = median(reports.map((report) => report.audits['cumulative-layout-shift'].numericValue));
      if (shift >= shiftLimit) {
        problems.push(`cumulative layout shift ${shift.toFixed(3)}: see the layout shift test below for what moved`);
      }
      assert.deepEqual(problems, [], `as ${formFactor.name}, Lighthouse finds:\n${problems.join('\n')}`);
    });
  }
});

// What moves in view while the page builds itself, as Chromium records it;
// each entry names the elements that moved and from where to where.
function recordShifts() {
  window.shiftsSeen = [];
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) {
      const name = (node) => {
        const element = node && (node.nodeType === 1 ? node : node.parentElement);
        if (!element) return 'a removed node';
        const section = element.closest('.program');
        const own = `${element.tagName.toLowerCase()}${element.className ? `.${String(element.className).split(' ').join('.')}` : ''}`;
        return section && section !== element ? `${own} in ${section.dataset.program}` : `${own}${element.dataset.program ? ` ${element.dataset.program}` : ''}`;
      };
      window.shiftsSeen.push(`${entry.value.toFixed(4)} at ${Math.round(entry.startTime)} ms: ${entry.sources
        .map((source) => `${name(source.node)} from y ${Math.round(source.previousRect.y)} to ${Math.round(source.currentRect.y)}`)
        .join(', ')}`);
    }
  }).observe({ type: 'layout-shift', buffered: true });
}

// Built, as far as it is in sight: a source pane makes its code view only as
// it comes near sight.
function pageBuilt() {
  const panes = [...document.querySelectorAll('details[open] .source')];
  const inSight = panes.filter((pane) => pane.getBoundingClientRect().top < innerHeight);
  return document.querySelectorAll('.program-body').length === document.querySelectorAll('.program').length
    && panes.length > 0 && inSight.every((pane) => pane.querySelector('.cm-editor'))
    && document.querySelectorAll('.call-view').length === 3;
}

const shiftWidths = [
  { name: 'a small phone', width: 320, height: 640 },
  { name: 'Lighthouse\'s phone', width: 412, height: 823 },
  { name: 'a tablet upright', width: 768, height: 1024 },
  { name: 'the narrowest two columns', width: 960, height: 900 },
  { name: 'Lighthouse\'s desktop', width: 1350, height: 940 },
  { name: 'a wide screen', width: 1920, height: 1080 },
];

describe('nothing in view moves while the page builds itself, in Chromium', { skip: skipReason || false }, () => {
  let server;
  let browser;
  before(async () => {
    server = await serve();
    browser = await launchChromium();
  });
  after(async () => {
    if (browser) await browser.close();
    if (server) await server.close();
  });

  for (const size of shiftWidths) {
    test(`on ${size.name}, ${size.width} by ${size.height}`, async () => {
      const page = await browser.newPage({ viewport: { width: size.width, height: size.height } });
      try {
        await page.addInitScript(recordShifts);
        await page.goto(server.url);
        await page.waitForFunction(pageBuilt);
        // Two frames, so that the last layout has been recorded.
        await page.evaluate(() => new Promise((done) => { requestAnimationFrame(() => requestAnimationFrame(done)); }));
        assert.deepEqual(await page.evaluate(() => window.shiftsSeen), []);
      } finally {
        await page.close();
      }
    });
  }
});
