// SPDX-License-Identifier: MIT
'use strict';
// Plays and seeks an <audio> element in headless Chromium, its WAV served
// by media.cgi through CGI_serve_file: the sound must play from the start,
// and again from near its end after a seek past what the first request
// brought.  Every answer to the sound's requests, with the Range sent,
// goes to ARTIFACT_DIR/chromium-media.txt; run-media-test then finds the
// 206 answers in the server's access log.
//
// usage: node media-test.js BASE_URL ARTIFACT_DIR PROFILE_DIR

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { chromium } = require('playwright-core');
const { launchOptions } = require('./chromium');

const [baseUrl, artifactDir, profileDir] = process.argv.slice(2);
const pageUrl = new URL('media.cgi', baseUrl).href;

// Resolves once the element's playback has passed AT seconds.
function playedPast(page, at) {
  return page.waitForFunction(
    (t) => {
      const sound = document.getElementById('sound');
      return !sound.paused && sound.currentTime > t;
    },
    at,
    { timeout: 60000 },
  );
}

async function main() {
  fs.mkdirSync(profileDir, { recursive: true });
  const options = launchOptions(profileDir);
  options.args = [...options.args, '--autoplay-policy=no-user-gesture-required', '--mute-audio'];
  const context = await chromium.launchPersistentContext(profileDir, options);
  const answers = [];
  try {
    context.setDefaultTimeout(60000);
    const page = context.pages()[0] ?? (await context.newPage());
    page.on('response', async (response) => {
      if (!response.url().endsWith('?sound')) return;
      const range = (await response.request().allHeaders()).range ?? '(no Range)';
      answers.push(`${range} -> ${response.status()} ${response.headers()['content-range'] ?? ''}`);
    });
    await page.goto(pageUrl);
    const duration = await page.evaluate(
      () =>
        new Promise((resolve, reject) => {
          const sound = document.getElementById('sound');
          sound.onerror = () => reject(new Error(`media error ${sound.error?.code}`));
          if (sound.readyState >= 1) resolve(sound.duration);
          else sound.onloadedmetadata = () => resolve(sound.duration);
        }),
    );
    assert.ok(duration > 100, `the sound lasts ${duration} s`);
    await page.evaluate(() => document.getElementById('sound').play());
    await playedPast(page, 0.3);
    const target = duration - 20;
    await page.evaluate(
      (t) =>
        new Promise((resolve) => {
          const sound = document.getElementById('sound');
          sound.onseeked = () => resolve();
          sound.currentTime = t;
        }),
      target,
    );
    await playedPast(page, target + 0.3);
    console.log(`played, sought to ${target} s of ${duration} s and played on`);
  } finally {
    fs.mkdirSync(artifactDir, { recursive: true });
    fs.writeFileSync(path.join(artifactDir, 'chromium-media.txt'), answers.join('\n') + '\n');
    await context.close();
  }
  console.log(answers.join('\n'));
  assert.ok(answers.some((a) => a.includes(' -> 206 ')), 'no range request was answered 206');
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
