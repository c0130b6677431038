// SPDX-License-Identifier: MIT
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

const fs = require('node:fs');
const path = require('node:path');
const { chromium } = require('playwright-core');
const { launchOptions } = require('./chromium');
const { title, note, uploadCases, readUploadPage, submitForm, checkPage, keepSent } = require('./upload-cases');

const [baseUrl, artifactDir, profileDir, fileDir] = process.argv.slice(2);
const uploadUrl = new URL('upload.cgi', baseUrl).href;

// Fills in the form as a person would, the files through the file inputs.
async function fill(page, form) {
  await page.locator('#title').fill(title);
  await page.locator('#note').fill(note);
  await page.locator('#attachment').setInputFiles(form.attachment.map((f) => f.file));
  await page.locator('#pictures').setInputFiles(form.pictures.map((f) => f.file));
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
      await submitForm(page, uploadUrl, c, fill);
      checkPage(c.label, c, await page.evaluate(readUploadPage));
      await page.screenshot({ path: path.join(artifactDir, `upload-${cases.indexOf(c)}.png`), fullPage: true });
    }
    // What Chromium sent for the first form, as the server passed it.
    const response = await submitForm(page, uploadUrl, cases[0], fill, 'request-dump.cgi');
    keepSent(await response.text(), path.join(artifactDir, 'chromium-multipart.txt'), 'Chromium');
  } finally {
    await context.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
