// SPDX-License-Identifier: MIT
'use strict';
// Drives the example notes API (notes-api.cgi) from headless Chromium:
//  - a form served from the API's own origin posts a note (a text with
//    markup and line breaks, a checkbox group), which is accepted (201);
//  - the same form served from another origin (this script's own server,
//    on another port and under another host name) posts to the API and is
//    refused with 403, the browser saying where the post came from
//    (Sec-Fetch-Site, Origin), and nothing is stored;
//  - fetch() from the API's origin PUTs a JSON document and DELETEs the
//    note; from another origin the browser asks first (OPTIONS), the API
//    does not allow it, and the PUT is never sent;
//  - a missing note is a problem document (application/problem+json) to
//    fetch() and a page to the address bar, by the Accept header each
//    sends.
// What the browser sent with each post goes to ARTIFACT_DIR/notes-origins.txt.
//
// usage: node notes-test.js BASE_URL ARTIFACT_DIR PROFILE_DIR DOCROOT

const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { chromium } = require('playwright-core');
const { launchOptions } = require('./chromium');

const [baseUrl, artifactDir, profileDir, docroot] = process.argv.slice(2);
const apiUrl = new URL('notes-api.cgi', baseUrl).href;

function formPage(action) {
  return `<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>New note</title></head><body>
<form method="post" action="${action}" id="note">
<p><input name="title" id="title"></p>
<p><textarea name="text" id="text"></textarea></p>
<p><input type="number" name="priority" id="priority" value="2"></p>
<p><label><input type="checkbox" name="tag" value="home" id="tag-home"> home</label>
<label><input type="checkbox" name="tag" value="work" id="tag-work"> work</label>
<label><input type="checkbox" name="tag" value="urgent" id="tag-urgent"> urgent</label></p>
<p><button type="submit" id="submit">Save</button></p>
</form>
</body></html>
`;
}

// Another origin: this script's own server, at a port of the system's
// choosing, serving the form with the API's absolute URL as its action.
function serveOtherOrigin() {
  const page = formPage(apiUrl);
  const server = http.createServer((request, response) => {
    response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    response.end(page);
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => resolve(server));
  });
}

const note = { title: 'Café & <b>bread</b>', text: 'line 1\nline 2 "quoted"', tags: ['home', 'urgent'] };

// Fills in the form at FORM_URL and submits it; the answer to the post.
async function post(page, formUrl) {
  await page.goto(formUrl);
  await page.locator('#title').fill(note.title);
  await page.locator('#text').fill(note.text);
  for (const tag of note.tags)
    await page.locator(`#tag-${tag}`).check();
  const [response] = await Promise.all([
    page.waitForNavigation({ waitUntil: 'load' }),
    page.click('#submit'),
  ]);
  const request = response.request();
  assert.equal(request.method(), 'POST');
  return { response, headers: await request.allHeaders() };
}

async function listNotes(page) {
  return page.evaluate(async (url) => (await (await fetch(url)).json()).notes, apiUrl);
}

async function main() {
  fs.mkdirSync(artifactDir, { recursive: true });
  fs.mkdirSync(profileDir, { recursive: true });
  fs.writeFileSync(path.join(docroot, 'notes-form.html'), formPage('notes-api.cgi'));
  const other = await serveOtherOrigin();
  const otherPort = other.address().port;
  const context = await chromium.launchPersistentContext(profileDir, launchOptions(profileDir));
  const seen = [];
  try {
    context.setDefaultTimeout(30000);
    const page = context.pages()[0] ?? (await context.newPage());
    console.log(`Chromium ${context.browser()?.version() ?? ''} at ${process.env.CHROMIUM}`);

    const own = await post(page, new URL('notes-form.html', baseUrl).href);
    seen.push(['own origin', own.headers]);
    assert.equal(own.response.status(), 201, 'the post from the API\'s own origin');
    const created = await own.response.json();
    assert.deepEqual(
      { title: created.title, text: created.text.replace(/\r\n/g, '\n'), priority: created.priority, tags: created.tags },
      { ...note, priority: 2 },
      'the note as stored',
    );
    const location = own.response.headers()['location'];
    assert.equal(location, `/notes-api.cgi/${created.id}`);
    console.log(`ok - the form from the API's own origin is accepted (Sec-Fetch-Site: ${own.headers['sec-fetch-site']})`);

    // The same form from another port of the same host (same-site to the
    // browser, another origin all the same), then from another host name.
    for (const host of ['127.0.0.1', 'localhost']) {
      const formUrl = `http://${host}:${otherPort}/notes-form.html`;
      const refused = await post(page, formUrl);
      seen.push([formUrl, refused.headers]);
      assert.equal(refused.response.status(), 403, `the post from ${formUrl}`);
      // A form's navigation asks for a page, and gets one.
      assert.match(refused.response.headers()['content-type'], /^text\/html/);
      assert.match(await refused.response.text(), /another site/);
      console.log(`ok - the form from ${formUrl} is refused with 403 (Sec-Fetch-Site: ${refused.headers['sec-fetch-site']}, Origin: ${refused.headers.origin})`);
    }

    await page.goto(new URL('notes-form.html', baseUrl).href);
    assert.equal((await listNotes(page)).length, 1, 'notes stored after the refused posts');

    // fetch() from the API's own page: PUT a JSON document, then DELETE.
    const itemUrl = new URL(location, baseUrl).href;
    const replaced = await page.evaluate(async (url) => {
      const answer = await fetch(url, {
        method: 'PUT',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ title: 'Brot für 2 €', priority: 5, tags: ['work'] }),
      });
      return { status: answer.status, type: answer.headers.get('content-type'), note: await answer.json() };
    }, itemUrl);
    assert.equal(replaced.status, 200);
    assert.equal(replaced.type, 'application/json');
    assert.deepEqual(replaced.note, { id: created.id, title: 'Brot für 2 €', text: '', priority: 5, tags: ['work'] });
    assert.deepEqual(await listNotes(page), [replaced.note], 'the note as listed after the PUT');
    console.log('ok - fetch() PUTs a JSON document');

    // From the other origin the PUT needs the API's leave first, which
    // it does not give: the browser never sends it.
    await page.goto(`http://localhost:${otherPort}/notes-form.html`);
    const crossPut = await page.evaluate(async (url) => {
      try {
        await fetch(url, { method: 'PUT', headers: { 'Content-Type': 'application/json' }, body: '{"title":"x"}' });
        return 'sent';
      } catch (error) {
        return error.name;
      }
    }, itemUrl);
    assert.equal(crossPut, 'TypeError', 'a PUT from another origin');
    await page.goto(new URL('notes-form.html', baseUrl).href);
    assert.deepEqual(await listNotes(page), [replaced.note], 'the note after the PUT from another origin');
    console.log('ok - a fetch() PUT from another origin is stopped by the browser');

    const deleted = await page.evaluate(async (url) => {
      const gone = await fetch(url, { method: 'DELETE' });
      const again = await fetch(url);
      return [gone.status, again.status];
    }, itemUrl);
    assert.deepEqual(deleted, [204, 404], 'DELETE, then GET');
    console.log('ok - fetch() DELETEs the note');

    // The same error for two clients: fetch() (Accept: */*) gets a problem
    // document, the address bar (text/html first) the page.
    const missingUrl = new URL('notes-api.cgi/999', baseUrl).href;
    const fetched = await page.evaluate(async (url) => {
      const answer = await fetch(url);
      return { status: answer.status, type: answer.headers.get('content-type'), body: await answer.json() };
    }, missingUrl);
    assert.equal(fetched.status, 404);
    assert.equal(fetched.type, 'application/problem+json');
    assert.deepEqual(fetched.body, { type: 'about:blank', title: 'Not Found', status: 404, detail: 'no such note' });
    const shown = await page.goto(missingUrl);
    const asked = await shown.request().allHeaders();
    assert.equal(shown.status(), 404);
    assert.match(shown.headers()['content-type'], /^text\/html/);
    assert.equal(await page.locator('h1').textContent(), '404 Not Found');
    assert.equal(await page.locator('p').textContent(), 'no such note');
    console.log(`ok - fetch() gets problem+json for a 404, the address bar (Accept: ${asked.accept}) the page`);
  } finally {
    fs.writeFileSync(
      path.join(artifactDir, 'notes-origins.txt'),
      seen.map(([from, headers]) =>
        `${from}: Sec-Fetch-Site ${headers['sec-fetch-site']}, Origin ${headers.origin}\n`).join(''),
    );
    await context.close();
    other.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
