'use strict';
// Uploads real files through upload.cgi in headless Chromium: an empty file
// input, a 1-byte file, a binary file, a 10 MB file, two files in one
// `multiple` field, file names with a quote, "é" and "字", and text fields
// with & = + % < > " ' and several lines.  The page must show every text
// field as typed and every file with the size and CRC-32 of the bytes on
// disk.  The first form is also sent to request-dump.cgi, and the body
// Chromium sent is kept in ARTIFACT_DIR/chromium-multipart.txt.
//
// usage: node upload-test.js BASE_URL ARTIFACT_DIR PROFILE_DIR FILE_DIR
// FILE_DIR, new and empty, receives the files to upload.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { chromium } = require('playwright-core');
const { launchOptions } = require('./chromium-launch');
const { title, note, uploadCases, expectedRows } = require('./upload-cases');

const [baseUrl, artifactDir, profileDir, fileDir] = process.argv.slice(2);
const uploadUrl = new URL('upload.cgi', baseUrl).href;

async function submitForm(page, files, action) {
  await page.goto(uploadUrl);
  await page.locator('#title').fill(title);
  await page.locator('#note').fill(note);
  await page.locator('#attachment').setInputFiles(files.attachment.map((f) => f.file));
  await page.locator('#pictures').setInputFiles(files.pictures.map((f) => f.file));
  if (action) await page.locator('#upload-form').evaluate((form, a) => form.setAttribute('action', a), action);
  const [response] = await Promise.all([
    page.waitForNavigation({ waitUntil: 'load', timeout: 120000 }),
    page.click('#submit'),
  ]);
  assert.ok(response, 'the submission loaded no page');
  assert.equal(response.status(), 200, 'HTTP status');
  return response;
}

async function checkPage(page, label, files) {
  assert.equal(await page.locator('#got-title').textContent(), title, `${label}: the title as typed`);
  assert.equal(await page.locator('#got-note').textContent(), note, `${label}: the note as typed`);
  const rows = await page.locator('#files tr.file').evaluateAll((trs) =>
    trs.map((tr) => Object.fromEntries([...tr.cells].map((td) => [td.className, td.textContent]))),
  );
  const expected = expectedRows(files);
  assert.equal(rows.length, expected.length, `${label}: the number of files`);
  rows.forEach((row, i) => {
    const { type, ...rest } = row;
    assert.deepEqual(rest, expected[i], `${label}: file ${i}`);
    assert.ok(type.length > 0, `${label}: file ${i} has a type`);
  });
  if (files.attachment.length === 0) assert.equal(rows[0].type, 'application/octet-stream');
  return rows;
}

async function main() {
  fs.mkdirSync(artifactDir, { recursive: true });
  fs.rmSync(path.join(artifactDir, 'chromium-multipart.txt'), { force: true });
  const cases = uploadCases(fileDir);

  fs.mkdirSync(profileDir, { recursive: true });
  const context = await chromium.launchPersistentContext(profileDir, launchOptions(profileDir));
  try {
    context.setDefaultTimeout(60000);
    const page = context.pages()[0] ?? (await context.newPage());
    console.log(`Chromium ${context.browser()?.version() ?? ''} at ${process.env.CHROMIUM}`);
    for (const c of cases) {
      await submitForm(page, c);
      const rows = await checkPage(page, c.label, c);
      await page.screenshot({ path: path.join(artifactDir, `upload-${cases.indexOf(c)}.png`), fullPage: true });
      console.log(`ok - ${c.label}: ${rows.map((r) => `${r.field} "${r.filename}" ${r.type} ${r.size}`).join('; ')}`);
    }
    // What Chromium sent for the first form, as the server passed it.
    const response = await submitForm(page, cases[0], 'request-dump.cgi');
    const received = JSON.parse(await response.text());
    const sent = `CONTENT_TYPE: ${received.CONTENT_TYPE}\nCONTENT_LENGTH: ${received.CONTENT_LENGTH}\n\n${received.body}`;
    fs.writeFileSync(path.join(artifactDir, 'chromium-multipart.txt'), sent, 'latin1');
    console.log(`\nWhat Chromium sent (${path.join(artifactDir, 'chromium-multipart.txt')}):\n${sent.slice(0, 1500)}`);
  } finally {
    await context.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
