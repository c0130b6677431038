// SPDX-License-Identifier: MIT
'use strict';
// Drives the example guestbook in headless Chromium, as a visitor would:
// signs it twice, each post answered with 303 See Other and followed by
// the browser to the page, which must list both entries exactly as typed,
// escaped in the HTML, and fill in the name from the cookie on the next
// visit.  Reloading the page after a post must not post again.  The
// entries are then fetched as JSON and parsed with the browser's own
// JSON.parse.  A screenshot of the page goes into ARTIFACT_DIR.
//
// usage: node guestbook-test.js BASE_URL ARTIFACT_DIR PROFILE_DIR

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { chromium } = require('playwright-core');
const { launchOptions } = require('./chromium');

const [baseUrl, artifactDir, profileDir] = process.argv.slice(2);
const bookUrl = new URL('guestbook.cgi', baseUrl).href;

const name = `Ann & "Bob" <b>O'Neil</b> é 😀`;
const entries = [
  { name, message: 'First line <script>alert(1)</script>\nsecond & "line" é' },
  { name, message: `</span><i>not italic</i>\n\n  indented  \t% 100%` },
];

async function sign(page, entry, prefilled) {
  await page.goto(bookUrl);
  const shownName = await page.locator('#name').inputValue();
  assert.equal(shownName, prefilled, 'the name field before typing');
  await page.locator('#name').fill(entry.name);
  await page.locator('#message').fill(entry.message);
  const [response] = await Promise.all([
    page.waitForNavigation({ waitUntil: 'load' }),
    page.click('#submit'),
  ]);
  // The page came from a GET that the redirect asked for.
  const post = response.request().redirectedFrom();
  assert.ok(post, 'the post was answered with a redirect');
  assert.equal(post.method(), 'POST');
  assert.equal((await post.response()).status(), 303, 'the status of the answer to the post');
  assert.equal(response.request().method(), 'GET');
  assert.equal(response.status(), 200);
  return response;
}

// The entries as the page shows them, and as its HTML holds them.
async function checkPage(page, response, expected) {
  assert.equal(await page.evaluate(() => document.characterSet), 'UTF-8');
  const shown = await page.locator('li.entry').evaluateAll((items) =>
    items.map((li) => ({
      name: li.querySelector('.name').textContent,
      // The escaper writes each line break as <br/> and a LF.
      message: li.querySelector('.message').innerText,
      elements: [...li.querySelectorAll('.message *, .name *')].filter((e) => e.tagName !== 'BR').length,
    })),
  );
  assert.equal(shown.length, expected.length, 'the number of entries');
  const source = (await response.body()).toString('utf8');
  for (const [i, entry] of expected.entries()) {
    assert.equal(shown[i].name, entry.name, `entry ${i}: the name as typed`);
    assert.equal(shown[i].elements, 0, `entry ${i}: typed text became markup`);
    assert.equal(
      shown[i].message.replace(/\s+/g, ' ').trim(),
      entry.message.replace(/\s+/g, ' ').trim(),
      `entry ${i}: the message as typed`,
    );
  }
  assert.ok(!source.includes('<script>alert') && !source.includes('<i>not'), 'raw markup in the HTML');
}

async function main() {
  fs.mkdirSync(artifactDir, { recursive: true });
  const screenshot = path.resolve(artifactDir, 'guestbook.png');
  fs.rmSync(screenshot, { force: true });
  fs.mkdirSync(profileDir, { recursive: true });
  const context = await chromium.launchPersistentContext(profileDir, launchOptions(profileDir));
  try {
    context.setDefaultTimeout(30000);
    const page = context.pages()[0] ?? (await context.newPage());
    console.log(`Chromium ${context.browser()?.version() ?? ''} at ${process.env.CHROMIUM}`);

    let response = await sign(page, entries[0], '');
    await checkPage(page, response, entries.slice(0, 1));
    console.log('ok - the first post, redirected with 303 to the page');

    response = await sign(page, entries[1], name);
    await checkPage(page, response, entries);
    console.log('ok - the second post, the name filled in from the cookie');

    // Reloading the page after the redirect asks for it again by GET.
    response = await page.reload();
    assert.equal(response.request().method(), 'GET');
    await checkPage(page, response, entries);
    console.log('ok - a reload does not post again');

    const cookie = (await context.cookies(bookUrl)).find((c) => c.name === 'name');
    assert.ok(cookie, 'the name cookie is kept');
    assert.equal(cookie.httpOnly, true);
    assert.equal(cookie.sameSite, 'Lax');
    assert.equal(decodeURIComponent(cookie.value.replace(/\+/g, ' ')), name);

    // A new visit: the page fills in the name from the cookie.
    response = await page.goto(bookUrl);
    assert.equal(await page.locator('#name').inputValue(), name);
    await page.screenshot({ path: screenshot, fullPage: true });
    console.log(`ok - the next visit fills in the name: ${screenshot}`);

    const parsed = await page.evaluate(async (url) => {
      const answer = await fetch(`${url}?format=json`);
      const text = await answer.text();
      return { type: answer.headers.get('content-type'), text, value: JSON.parse(text) };
    }, bookUrl);
    assert.equal(parsed.type, 'application/json');
    assert.ok(!/[<>&\u2028\u2029]/.test(parsed.text), 'the JSON text is safe in a script element');
    assert.deepEqual(
      parsed.value.entries.map((e) => ({ name: e.name, message: e.message.replace(/\r\n/g, '\n') })),
      entries,
      'the entries as JSON.parse reads them',
    );
    console.log('ok - the entries as JSON, parsed by the browser');
  } finally {
    await context.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
