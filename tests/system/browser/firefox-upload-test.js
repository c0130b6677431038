'use strict';
// The upload test of upload-test.js in a second browser engine: Debian's
// firefox-esr, driven over WebDriver BiDi by puppeteer-core.  The same forms
// go through upload.cgi and the page must show the same fields and files;
// the body Firefox sent is kept in ARTIFACT_DIR/firefox-multipart.txt.
//
// usage: node firefox-upload-test.js BASE_URL ARTIFACT_DIR PROFILE_DIR FILE_DIR
// Firefox is taken from $FIREFOX; nothing is downloaded.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const puppeteer = require('puppeteer-core');
const { title, note, uploadCases, expectedRows } = require('./upload-cases');

const [baseUrl, artifactDir, profileDir, fileDir] = process.argv.slice(2);
const uploadUrl = new URL('upload.cgi', baseUrl).href;

async function submitForm(page, form, action) {
  await page.goto(uploadUrl);
  await page.type('#title', title);
  await page.type('#note', note);
  const attachment = await page.$('#attachment');
  if (form.attachment.length > 0) await attachment.uploadFile(...form.attachment.map((f) => f.file));
  const pictures = await page.$('#pictures');
  if (form.pictures.length > 0) await pictures.uploadFile(...form.pictures.map((f) => f.file));
  if (action) await page.$eval('#upload-form', (e, a) => e.setAttribute('action', a), action);
  const [response] = await Promise.all([
    page.waitForNavigation({ waitUntil: 'load', timeout: 120000 }),
    page.click('#submit'),
  ]);
  assert.ok(response, 'the submission loaded no page');
  assert.equal(response.status(), 200, 'HTTP status');
  return response;
}

async function checkPage(page, label, form) {
  assert.equal(await page.$eval('#got-title', (e) => e.textContent), title, `${label}: the title as typed`);
  assert.equal(await page.$eval('#got-note', (e) => e.textContent), note, `${label}: the note as typed`);
  const rows = await page.$$eval('#files tr.file', (trs) =>
    trs.map((tr) => Object.fromEntries([...tr.cells].map((td) => [td.className, td.textContent]))),
  );
  const expected = expectedRows(form);
  assert.equal(rows.length, expected.length, `${label}: the number of files`);
  rows.forEach((row, i) => {
    const { type, ...rest } = row;
    assert.deepEqual(rest, expected[i], `${label}: file ${i}`);
    assert.ok(type.length > 0, `${label}: file ${i} has a type`);
  });
  return rows;
}

async function main() {
  fs.mkdirSync(artifactDir, { recursive: true });
  fs.rmSync(path.join(artifactDir, 'firefox-multipart.txt'), { force: true });
  const cases = uploadCases(fileDir);
  fs.mkdirSync(profileDir, { recursive: true });
  const browser = await puppeteer.launch({
    browser: 'firefox',
    executablePath: process.env.FIREFOX,
    headless: true,
    userDataDir: profileDir,
    env: { ...process.env, HOME: profileDir, XDG_CONFIG_HOME: profileDir, XDG_CACHE_HOME: profileDir },
    timeout: 60000,
  });
  try {
    const page = await browser.newPage();
    page.setDefaultTimeout(60000);
    console.log(`${await browser.version()} at ${process.env.FIREFOX}`);
    for (const form of cases) {
      await submitForm(page, form);
      const rows = await checkPage(page, form.label, form);
      console.log(`ok - ${form.label}: ${rows.map((r) => `${r.field} "${r.filename}" ${r.type} ${r.size}`).join('; ')}`);
    }
    const response = await submitForm(page, cases[0], 'request-dump.cgi');
    const received = JSON.parse(await response.text());
    const sent = `CONTENT_TYPE: ${received.CONTENT_TYPE}\nCONTENT_LENGTH: ${received.CONTENT_LENGTH}\n\n${received.body}`;
    fs.writeFileSync(path.join(artifactDir, 'firefox-multipart.txt'), sent, 'latin1');
    console.log(`\nWhat Firefox sent (${path.join(artifactDir, 'firefox-multipart.txt')}):\n${sent.slice(0, 1500)}`);
  } finally {
    await browser.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
