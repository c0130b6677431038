// SPDX-License-Identifier: MIT
'use strict';
// What the upload tests send through upload.cgi, and what its page must show
// for it, shared by the Chromium and the Firefox test.

const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');

const title = `& = + % < > " ' and é`;
const note = 'line 1 & <b>more</b>\nline 2 = 50% + "x"\n\nline 4 \'quoted\'';

// CRC-32 as zlib computes it, as upload.cgi shows it.
function crc32(bytes) {
  let crc = 0xffffffff;
  for (const byte of bytes) {
    crc ^= byte;
    for (let k = 0; k < 8; k++) crc = crc & 1 ? 0xedb88320 ^ (crc >>> 1) : crc >>> 1;
  }
  return ((crc ^ 0xffffffff) >>> 0).toString(16).padStart(8, '0');
}

// Bytes that look like the framing of a multipart body.
function trickyBytes(size) {
  const pieces = [Buffer.from('\0\r\n--\r\n------WebKitFormBoundary\r\n\r\n--'), crypto.randomBytes(997)];
  const bytes = Buffer.alloc(size);
  for (let at = 0, i = 0; at < size; i++) at += pieces[i % 2].copy(bytes, at);
  return bytes;
}

// What a browser sends as a file's name: '"' as %22, CR as %0D, LF as %0A.
function sentName(name) {
  return name.replace(/"/g, '%22').replace(/\r/g, '%0D').replace(/\n/g, '%0A');
}

// The files, written to FILE_DIR, and the forms that send them.
function uploadCases(fileDir) {
  fs.mkdirSync(fileDir, { recursive: true });
  const makeFile = (name, bytes) => {
    const file = path.join(fileDir, name);
    fs.writeFileSync(file, bytes);
    return { file, name, bytes };
  };
  const one = makeFile('one.txt', Buffer.from('x'));
  const marks = makeFile('quote" é 字.txt', Buffer.from('é 字\r\n"quoted"\r\n'));
  const binary = makeFile('binary.dat', trickyBytes(65536));
  const large = makeFile('large.bin', trickyBytes(10 * 1000 * 1000));
  return [
    { label: 'an empty file input and two files in one field', attachment: [], pictures: [one, marks] },
    { label: 'a binary file and a 10 MB file', attachment: [binary], pictures: [large] },
    { label: 'a 1-byte file and no pictures', attachment: [one], pictures: [] },
  ];
}

// The rows of the page's table of files for a form, less their types.  An
// empty file input still sends a part: a file with no name and no bytes.
function expectedRows(form) {
  const rows = [];
  for (const field of ['attachment', 'pictures']) {
    if (form[field].length === 0) rows.push({ field, filename: '', size: '0', crc: '00000000' });
    for (const f of form[field])
      rows.push({ field, filename: sentName(f.name), size: String(f.bytes.length), crc: crc32(f.bytes) });
  }
  return rows;
}

// What upload.cgi's page shows; runs in the page.
function readUploadPage() {
  const text = (selector) => document.querySelector(selector)?.textContent;
  const rows = [...document.querySelectorAll('#files tr.file')].map((tr) =>
    Object.fromEntries([...tr.cells].map((td) => [td.className, td.textContent])),
  );
  return { title: text('#got-title'), note: text('#got-note'), rows };
}

// Loads upload.cgi in PAGE (a Playwright or a Puppeteer page: both have
// goto, click and waitForNavigation), has FILL put FORM into it, and submits
// it, to ACTION when given.  Returns the response to the submission.
async function submitForm(page, uploadUrl, form, fill, action) {
  await page.goto(uploadUrl);
  await fill(page, form);
  if (action) await page.evaluate((a) => document.querySelector('#upload-form').setAttribute('action', a), action);
  const [response] = await Promise.all([
    page.waitForNavigation({ waitUntil: 'load', timeout: 120000 }),
    page.click('#submit'),
  ]);
  assert.ok(response, 'the submission loaded no page');
  assert.equal(response.status(), 200, 'HTTP status');
  return response;
}

// Checks what the page shows after FORM was sent: the text fields as typed,
// and a row for each file, whose cells are named by their class.
function checkPage(label, form, shown) {
  assert.equal(shown.title, title, `${label}: the title as typed`);
  assert.equal(shown.note, note, `${label}: the note as typed`);
  const rows = shown.rows;
  const expected = expectedRows(form);
  assert.equal(rows.length, expected.length, `${label}: the number of files`);
  rows.forEach((row, i) => {
    const { type, ...rest } = row;
    assert.deepEqual(rest, expected[i], `${label}: file ${i}`);
    assert.ok(type.length > 0, `${label}: file ${i} has a type`);
  });
  if (form.attachment.length === 0) assert.equal(rows[0].type, 'application/octet-stream');
  console.log(`ok - ${label}: ${rows.map((r) => `${r.field} "${r.filename}" ${r.type} ${r.size}`).join('; ')}`);
}

// Keeps what request-dump.cgi answered, the body a browser sent as the
// server passed it, in FILE, byte for byte, and shows its beginning.
function keepSent(answer, file, browser) {
  const received = JSON.parse(answer);
  const sent = `CONTENT_TYPE: ${received.CONTENT_TYPE}\nCONTENT_LENGTH: ${received.CONTENT_LENGTH}\n\n${received.body}`;
  fs.writeFileSync(file, sent, 'latin1');
  console.log(`\nWhat ${browser} sent (${file}):\n${sent.slice(0, 1500)}`);
}

module.exports = { title, note, uploadCases, readUploadPage, submitForm, checkPage, keepSent };
