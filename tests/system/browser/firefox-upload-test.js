// SPDX-License-Identifier: MIT
'use strict';
// The upload test of upload-test.js in a second browser engine: Debian's
// firefox-esr, driven over WebDriver BiDi by puppeteer-core.  The same forms
// go through upload.cgi and the page must show the same fields and files;
// the body Firefox sent is kept in ARTIFACT_DIR/firefox-multipart.txt.
//
// usage: node firefox-upload-test.js BASE_URL ARTIFACT_DIR PROFILE_DIR FILE_DIR
// Firefox is taken from $FIREFOX; nothing is downloaded.

const fs = require('node:fs');
const path = require('node:path');
const puppeteer = require('puppeteer-core');
const { title, note, uploadCases, readUploadPage, submitForm, checkPage, keepSent } = require('./upload-cases');

const [baseUrl, artifactDir, profileDir, fileDir] = process.argv.slice(2);
const uploadUrl = new URL('upload.cgi', baseUrl).href;

// Types the text fields and gives the file inputs their files.
async function fill(page, form) {
  await page.type('#title', title);
  await page.type('#note', note);
  const attachment = await page.$('#attachment');
  if (form.attachment.length > 0) await attachment.uploadFile(...form.attachment.map((f) => f.file));
  const pictures = await page.$('#pictures');
  if (form.pictures.length > 0) await pictures.uploadFile(...form.pictures.map((f) => f.file));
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
      await submitForm(page, uploadUrl, form, fill);
      checkPage(form.label, form, await page.evaluate(readUploadPage));
    }
    const response = await submitForm(page, uploadUrl, cases[0], fill, 'request-dump.cgi');
    keepSent(await response.text(), path.join(artifactDir, 'firefox-multipart.txt'), 'Firefox');
  } finally {
    await browser.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
