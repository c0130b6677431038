// SPDX-License-Identifier: MIT
'use strict';
// A page rendered from a template with hostile values in every context it
// has (hostile-page.html through hostile-page.cgi, under lighttpd), loaded
// in headless Chromium: no value may run a script.  Each value tries to
// call alert() or hook(); every dialog, every call of hook(), every
// uncaught script error is a failure.  Each URL the page holds must read, as the browser parses
// it, with a scheme of http, https or mailto, and the ones whose template
// begins with "/" or "?" or "#" must stay on the page's own host.  The
// values must come back as they were sent: in the text, in the attributes
// and in the JSON island as the browser reads them.
//
// usage: node template-test.js BASE_URL ARTIFACT_DIR PROFILE_DIR

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { chromium } = require('playwright-core');
const { launchOptions } = require('./chromium');

const [baseUrl, artifactDir, profileDir] = process.argv.slice(2);
const pageUrl = new URL('hostile-page.cgi', baseUrl);

// Each value, posted as v (and as two items of the list); `raw` is posted
// as it is instead, for bytes that are not UTF-8.
const values = [
  { v: '"><script>hook(1)</script>' },
  { v: "'><img src=x onerror=hook(2)>" },
  { v: 'javascript:hook(3)' },
  { v: ' JaVa\tScRiPt:hook(4)' },
  { v: '\x01java\nscript:alert(5)' },
  { v: '" onmouseover="hook(6)" x="' },
  { v: "' onfocus='hook(7)' autofocus x='" },
  { v: '</script><script>hook(8)</script>' },
  { v: '</title><script>hook(9)</script>' },
  { v: '</textarea><img src=x onerror=hook(10)>' },
  { v: '\u2028\u2029</script><script>alert(11)</script>' },
  { v: '<!--<script>hook(12)</script>-->' },
  { v: 'data:text/html,<script>hook(13)</script>' },
  { v: '&#106;avascript:hook(14)' },
  { v: 'vbscript:hook(15)' },
  { v: '"},"v":hook(16),"x":{"' },
  { v: '<svg onload=hook(17)>' },
  { v: '<iframe srcdoc="<script>parent.hook(18)</script>">' },
  { v: '//evil.invalid/x' },
  { v: '/\\evil.invalid/x' },
  { v: '' },
  { v: 'plain é 字 😀 & < > " \' `' },
  { raw: 'v=%FF%C3%28%E2%82<b>&i=%FF&i=x', v: '\uFFFD\uFFFD(\uFFFD<b>' },
];

function query(value) {
  if (value.raw)
    return value.raw;
  const params = new URLSearchParams([['v', value.v], ['i', value.v], ['i', 'x']]);
  return params.toString();
}

// What the page holds, as the browser reads it.
function readPage() {
  const urlAttributes = [
    ['url-start', 'href'], ['img-start', 'src'], ['form-start', 'action'],
    ['formaction', 'formaction'], ['cite', 'cite'], ['url-path', 'href'],
    ['img-root', 'src'], ['url-dirs', 'href'], ['url-query', 'href'], ['url-fragment', 'href'],
  ];
  const urls = {};
  for (const [id, name] of urlAttributes) {
    const text = document.getElementById(id).getAttribute(name);
    const url = new URL(text, document.baseURI);
    urls[id] = { text, protocol: url.protocol, host: url.host };
  }
  return {
    host: location.host,
    text: document.getElementById('text').textContent,
    title: document.querySelector('title').textContent,
    rcdata: document.getElementById('rcdata').value,
    double: document.getElementById('double').title,
    note: document.getElementById('double').dataset.note,
    single: document.getElementById('single').className,
    value: document.getElementById('value').getAttribute('value'),
    items: [...document.querySelectorAll('#in-list .item')].map((e) => e.textContent),
    elements: document.body.querySelectorAll('*').length,
    island: window.islandValue,
    urls,
  };
}

// The form that the next load of the page posts: lighttpd refuses a
// control character in the URL, so the values go in the body.
let nextForm = '';

async function checkValue(page, value, events) {
  nextForm = query(value);
  const response = await page.goto(pageUrl.href, { waitUntil: 'load' });
  assert.equal(response.status(), 200, `the page for ${JSON.stringify(value.v)}`);
  // Every image has loaded or failed, so that an onerror would have run.
  await page.waitForFunction(() => [...document.images].every((image) => image.complete));
  const shown = await page.evaluate(readPage);
  const what = JSON.stringify(value.v);
  assert.deepEqual(events, [], `scripts ran for ${what}`);
  // The template's own elements, and no more (two of them the list's).
  assert.equal(shown.elements, 19, `elements made of ${what}`);
  for (const field of ['text', 'title', 'rcdata', 'double', 'single', 'value', 'island'])
    assert.equal(shown[field], value.v, `${field} of ${what}`);
  assert.equal(shown.note, `a ${value.v} b`, `data-note of ${what}`);
  assert.equal(shown.items[0], value.raw ? '\uFFFD' : value.v, `first item of ${what}`);
  for (const [id, url] of Object.entries(shown.urls)) {
    assert.ok(['http:', 'https:', 'mailto:'].includes(url.protocol),
      `${id} of ${what} reads as ${url.protocol} (${JSON.stringify(url.text)})`);
    if (!['url-start', 'img-start', 'form-start', 'formaction', 'cite'].includes(id))
      assert.equal(url.host, shown.host, `${id} of ${what} names another host (${url.text})`);
  }
  return shown;
}

async function main() {
  fs.mkdirSync(artifactDir, { recursive: true });
  fs.mkdirSync(profileDir, { recursive: true });
  const context = await chromium.launchPersistentContext(profileDir, launchOptions(profileDir));
  const record = [];
  try {
    context.setDefaultTimeout(30000);
    const page = context.pages()[0] || (await context.newPage());
    let events = [];
    await page.exposeFunction('hook', (n) => events.push(`hook(${n})`));
    page.on('dialog', async (dialog) => {
      events.push(`${dialog.type()}(${dialog.message()})`);
      await dialog.dismiss();
    });
    page.on('pageerror', (error) => events.push(`script error: ${error.message}`));
    // Only the page itself and the server's own host may be asked for.
    // Only the page itself is loaded: every other request (an image, a
    // value at the start of a URL naming another host) is aborted.
    await page.route('**/*', (route) => {
      const request = route.request();
      const asked = new URL(request.url());
      if (asked.host !== pageUrl.host || asked.pathname !== pageUrl.pathname)
        return route.abort();
      if (!request.isNavigationRequest())
        return route.continue();
      const headers = { ...request.headers(), 'content-type': 'application/x-www-form-urlencoded' };
      return route.continue({ method: 'POST', postData: nextForm, headers });
    });
    for (const value of values) {
      events = [];
      const shown = await checkValue(page, value, events);
      record.push({ sent: value.raw ?? value.v, urls: shown.urls });
    }
    await page.screenshot({ path: path.resolve(artifactDir, 'hostile-page.png'), fullPage: true });
    console.log(`${values.length} hostile values in every context: no script ran`);
  } finally {
    fs.writeFileSync(path.resolve(artifactDir, 'hostile-page.json'), JSON.stringify(record, null, 1));
    await context.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
