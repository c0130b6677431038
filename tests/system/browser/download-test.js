// SPDX-License-Identifier: MIT
'use strict';
// Drives the example file store in headless Chromium: uploads files whose
// names hold a quote, a ";", "é" and "字" through the page's form, follows
// the page's links to download them, and checks the name Playwright
// reports that Chromium suggests (download.suggestedFilename()), the
// header it came from and the bytes saved.  The names go into
// ARTIFACT_DIR/chromium-download.txt.
//
// usage: node download-test.js BASE_URL ARTIFACT_DIR PROFILE_DIR UPLOAD_DIR

const assert = require('node:assert/strict');
const fs = require('node:fs');
const { chromium } = require('playwright-core');
const { launchOptions } = require('./chromium');
const { makeUploads, checkSaved, writeLog } = require('./download-cases');

const [baseUrl, artifactDir, profileDir, uploadDir] = process.argv.slice(2);
const storeUrl = new URL('files.cgi', baseUrl).href;

async function main() {
  const uploads = makeUploads(uploadDir);
  fs.mkdirSync(profileDir, { recursive: true });
  const options = { ...launchOptions(profileDir), acceptDownloads: true };
  const context = await chromium.launchPersistentContext(profileDir, options);
  const log = [];
  try {
    context.setDefaultTimeout(60000);
    const page = context.pages()[0] ?? (await context.newPage());
    console.log(`Chromium ${context.browser()?.version() ?? ''} at ${process.env.CHROMIUM}`);
    await page.goto(storeUrl);
    await page.locator('#file').setInputFiles(uploads.map((u) => u.file));
    await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.click('#submit')]);
    for (const upload of uploads) {
      const link = page.locator('a.file').filter({ hasText: upload.name });
      assert.equal(await link.count(), 1, `the page lists ${upload.name} once`);
      const href = await link.getAttribute('href');
      const response = await page.request.get(new URL(href, storeUrl).href);
      const disposition = response.headers()['content-disposition'];
      const [download] = await Promise.all([page.waitForEvent('download'), link.click()]);
      assert.equal(await download.failure(), null, 'the download failed');
      const saved = fs.readFileSync(await download.path());
      checkSaved('Chromium', upload, disposition, download.suggestedFilename(), saved, log);
    }
  } finally {
    writeLog(log, artifactDir, 'chromium-download.txt');
    await context.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
