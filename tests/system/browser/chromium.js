// SPDX-License-Identifier: MIT
'use strict';
// How the browser tests start Chromium: headless, the one given in
// $CHROMIUM, with its profile and everything else it writes in PROFILE_DIR.

// Chromium as root runs only without its sandbox.  Playwright passes
// --no-sandbox itself unless chromiumSandbox is true, so that setting
// alone decides it.
function launchOptions(profileDir) {
  const runningAsRoot = process.getuid?.() === 0;
  return {
    executablePath: process.env.CHROMIUM,
    headless: true, // playwright passes --headless
    chromiumSandbox: !runningAsRoot,
    args: [
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
    // The profile and everything else the browser writes stay in the
    // test's own directory.
    env: { ...process.env, HOME: profileDir, XDG_CONFIG_HOME: profileDir, XDG_CACHE_HOME: profileDir },
    timeout: 60000,
  };
}

module.exports = { launchOptions };
