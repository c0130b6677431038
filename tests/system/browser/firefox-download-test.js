// SPDX-License-Identifier: MIT
'use strict';
// The download test of download-test.js in Firefox (Debian's firefox-esr,
// over WebDriver BiDi with puppeteer-core): the same uploads through the
// page, then each link clicked, Firefox set to save without asking into a
// directory of the test's own; the file that appears there is the name
// Firefox saved it as.  The names go into ARTIFACT_DIR/firefox-download.txt.
//
// usage: node firefox-download-test.js BASE_URL ARTIFACT_DIR PROFILE_DIR UPLOAD_DIR
// Firefox is taken from $FIREFOX; nothing is downloaded from the network.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const puppeteer = require('puppeteer-core');
const { makeUploads, checkSaved, writeLog } = require('./download-cases');

const [baseUrl, artifactDir, profileDir, uploadDir] = process.argv.slice(2);
const storeUrl = new URL('files.cgi', baseUrl).href;
const downloadDir = path.join(profileDir, 'downloads');

// The one file that a finished download leaves in the download directory:
// waits for it as long as the browser test's own time-out allows.
async function savedFile() {
  for (let waited = 0; waited < 120000; waited += 100) {
    const done = fs.readdirSync(downloadDir).filter((f) => !f.endsWith('.part'));
    const partial = fs.readdirSync(downloadDir).some((f) => f.endsWith('.part'));
    if (done.length === 1 && !partial) return done[0];
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`no download arrived in ${downloadDir}`);
}

async function main() {
  const uploads = makeUploads(uploadDir);
  fs.mkdirSync(downloadDir, { recursive: true });
  const browser = await puppeteer.launch({
    browser: 'firefox',
    executablePath: process.env.FIREFOX,
    headless: true,
    userDataDir: profileDir,
    env: { ...process.env, HOME: profileDir, XDG_CONFIG_HOME: profileDir, XDG_CACHE_HOME: profileDir },
    extraPrefsFirefox: {
      'browser.download.dir': downloadDir,
      'browser.download.folderList': 2,
      'browser.download.useDownloadDir': true,
      'browser.download.always_ask_before_handling_new_types': false,
      'browser.download.start_downloads_in_tmp_dir': false,
      'browser.helperApps.neverAsk.saveToDisk': 'application/octet-stream',
    },
    timeout: 60000,
  });
  const log = [];
  try {
    const page = await browser.newPage();
    page.setDefaultTimeout(60000);
    console.log(`${await browser.version()} at ${process.env.FIREFOX}`);
    await page.goto(storeUrl);
    const input = await page.$('#file');
    await input.uploadFile(...uploads.map((u) => u.file));
    await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.click('#submit')]);
    const links = await page.$$eval('a.file', (as) => as.map((a) => ({ text: a.textContent, href: a.href })));
    for (const upload of uploads) {
      const matching = links.filter((l) => l.text === upload.name);
      assert.equal(matching.length, 1, `the page lists ${upload.name} once`);
      const disposition = await page.evaluate(
        async (href) => (await fetch(href)).headers.get('content-disposition'), matching[0].href);
      for (const f of fs.readdirSync(downloadDir)) fs.rmSync(path.join(downloadDir, f));
      await page.$$eval('a.file', (as, text) => as.find((a) => a.textContent === text).click(), upload.name);
      const name = await savedFile();
      const saved = fs.readFileSync(path.join(downloadDir, name));
      checkSaved('Firefox', upload, disposition, name, saved, log);
    }
  } finally {
    writeLog(log, artifactDir, 'firefox-download.txt');
    await browser.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
