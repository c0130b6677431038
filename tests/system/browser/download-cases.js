// SPDX-License-Identifier: MIT
'use strict';
// What the download tests share: the files uploaded (awkward names, every
// byte value), the check of the Content-Disposition they come back with,
// and the record of what a browser saved them as.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

// A quote, a ";", a space, "é" and "字": each of them breaks a hand-written
// Content-Disposition in one browser or another.  The second name has all
// but the quote, which browsers never put in a file name they save (see
// savedAs()).
const fileNames = ['report "final"; é字.bin', "notes; l'été 字.bin"];

// Writes the files to upload into DIR; returns their paths and bytes.
function makeUploads(dir) {
  fs.mkdirSync(dir, { recursive: true });
  return fileNames.map((name, n) => {
    const bytes = Buffer.alloc(3 * 256 + n);
    for (let i = 0; i < bytes.length; i++) bytes[i] = (i + n) % 256;
    const file = path.join(dir, name);
    fs.writeFileSync(file, bytes);
    return { name, file, bytes };
  });
}

// The name a browser saves NAME as: Chromium and Firefox both write a '"',
// which is not allowed in file names on every system, as "_", whatever the
// server sent.
function savedAs(name) {
  return name.replaceAll('"', '_');
}

// The file name that the Content-Disposition header DISPOSITION gives in
// filename*, decoded.
function dispositionName(disposition) {
  const match = /; filename\*=UTF-8''([^;]*)$/.exec(disposition ?? '');
  assert.ok(match, `no filename* in ${JSON.stringify(disposition)}`);
  return decodeURIComponent(match[1]);
}

// Checks what the browser saved for UPLOAD, with the header the server
// sent, and adds a line about it to LOG.
function checkSaved(browser, upload, disposition, savedName, savedBytes, log) {
  const line = `${browser} saved ${JSON.stringify(upload.name)} as ${JSON.stringify(savedName)}`;
  log.push(line);
  console.log(line);
  assert.equal(dispositionName(disposition), upload.name, 'the name the server sent');
  assert.equal(savedName, savedAs(upload.name), 'the name the browser saved the file under');
  assert.ok(savedBytes.equals(upload.bytes), 'the bytes the browser saved');
}

function writeLog(log, artifactDir, file) {
  fs.mkdirSync(artifactDir, { recursive: true });
  fs.writeFileSync(path.join(artifactDir, file), log.join('\n') + '\n');
}

module.exports = { fileNames, makeUploads, checkSaved, writeLog };
