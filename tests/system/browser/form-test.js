// SPDX-License-Identifier: MIT
'use strict';
// Fills in the example form in headless Chromium and submits it by GET and
// by POST, then checks that the result page shows every value exactly as
// it was typed, and that the page's HTML holds it escaped, never as markup.
// Each form is also sent to request-dump.cgi, which answers with the query
// string and body that the server passed on; the test writes a table of
// what the browser sent and what arrived.
//
// usage: node form-test.js BASE_URL ARTIFACT_DIR PROFILE_DIR
// PROFILE_DIR, new and empty, becomes the browser's user data directory.
// Chromium is taken from $CHROMIUM; nothing is downloaded.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { chromium } = require('playwright-core');
const { launchOptions } = require('./chromium');

const [baseUrl, artifactDir, profileDir] = process.argv.slice(2);
const formUrl = new URL('form.cgi', baseUrl).href;
const fields = ['name', 'comment', 'colour'];
const methods = ['get', 'post'];

const longLine = `A long & varied <line> = 50% + "more" 'quoted' é €`;
// Each case fills in all three fields, in both forms.  Only the textarea
// (comment) can hold line breaks; the browser sends them as CR LF.
const cases = [
  {
    label: 'marks',
    typeKeys: true, // typed key by key, as a person would
    values: {
      name: `Ann & Bob = "friends" + 'more' <b>bold</b> 100% ~`,
      comment: 'First line & more\nSecond <i>line</i> = 50% + 25%\n\nAfter an empty line: é and €',
      colour: `é € & = + % < > " ' and a space`,
    },
  },
  {
    label: 'escapes',
    values: {
      name: '%41 %2B %zz %%41 % 100%',
      comment: '+ ++ +++ a+b=c&d\n\ttabbed\tline\n  indented  \n%0D%0A %00 written out\n',
      colour: '  leading and trailing spaces  ',
    },
  },
  {
    label: 'unicode',
    values: {
      name: 'ÿ 字 😀 Ærøskøbing',
      comment: 'Ελληνικά\nрусский\n日本語 & <tags>',
      colour: '€uro ‰ “quoted” ‘single’',
    },
  },
  {
    label: 'long',
    viewportOnly: true, // the whole page is too wide for one screenshot
    values: {
      name: 'n'.repeat(8000),
      comment: Array.from({ length: 200 }, (_, i) => `${i}: ${longLine}`).join('\n'),
      colour: 'é€'.repeat(500),
    },
  },
];

// What CGI_print_html_escaped writes for TEXT.  The browser sends each
// line break of a textarea as CR LF, and the escaper drops the CR, so a
// typed line break comes back as "<br/>" and a LF.
function escapedHtml(text) {
  const entities = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#x27;', '\n': '<br/>\n' };
  return text.replace(/[&<>"'\n]/g, (c) => entities[c]);
}

function show(text, limit = 140) {
  const json = JSON.stringify(text);
  return json.length <= limit ? json : `${json.slice(0, limit)}… (${text.length} chars)`;
}

async function fillForm(page, method, testCase) {
  for (const field of fields) {
    const input = page.locator(`#${method}-${field}`);
    if (testCase.typeKeys) await input.pressSequentially(testCase.values[field]);
    else await input.fill(testCase.values[field]);
  }
}

// Submits the form by clicking its button; returns the response to it.
async function submit(page, method) {
  const [response] = await Promise.all([
    page.waitForNavigation({ waitUntil: 'load' }),
    page.click(`#${method}-submit`),
  ]);
  assert.ok(response, `${method}: the submission loaded no page`);
  return response;
}

// Splits form-encoded TEXT into [name, still-encoded value] pairs.
function encodedPairs(text) {
  return new Map(text.split('&').map((pair) => [pair.split('=')[0], pair.slice(pair.indexOf('=') + 1)]));
}

async function checkResultPage(page, response, method, testCase) {
  const where = `${testCase.label} by ${method.toUpperCase()}`;
  assert.equal(response.status(), 200, `${where}: HTTP status`);
  const charset = await page.evaluate(() => document.characterSet);
  // The examples declare UTF-8, so the browser sends UTF-8 too.
  assert.equal(charset, 'UTF-8', `${where}: the page's character set`);
  // The page's bytes, decoded by the browser's own decoder: Node's idea of
  // some legacy encodings differs from the web's.
  const body = (await response.body()).toString('base64');
  const source = await page.evaluate(
    ([bytes, encoding]) => new TextDecoder(encoding).decode(Uint8Array.from(atob(bytes), (c) => c.charCodeAt(0))),
    [body, charset],
  );

  for (const field of fields) {
    const typed = testCase.values[field];
    const shown = await page.locator(`#got-${field}`).textContent();
    assert.equal(shown, typed, `${where}: the page shows ${field} as typed`);
    const element = source.match(new RegExp(`<dd id="got-${field}">[^]*?</dd>`))?.[0];
    assert.equal(element, `<dd id="got-${field}">${escapedHtml(typed)}</dd>`, `${where}: the HTML holds ${field} escaped`);
    assert.ok(
      source.includes(`${field} -- ${escapedHtml(typed)}<br>`),
      `${where}: the parameter dump holds ${field} escaped`,
    );
  }
  // Nothing typed became an element: the only ones inside the values are
  // the line breaks the escaper writes.
  const stray = await page.evaluate(() =>
    [...document.querySelectorAll('dd *, b, i')].filter((e) => e.tagName !== 'BR').length,
  );
  assert.equal(stray, 0, `${where}: typed text became markup`);
  assert.ok(!source.includes('<b>') && !source.includes('<i>'), `${where}: raw markup in the HTML`);
  return charset;
}

// Sends the same form to request-dump.cgi and returns what the browser sent
// next to what the server passed to the program.
async function recordRequest(page, method, testCase) {
  await page.goto(formUrl);
  await fillForm(page, method, { ...testCase, typeKeys: false });
  await page.locator(`#${method}-form`).evaluate((form) => form.setAttribute('action', 'request-dump.cgi'));
  const response = await submit(page, method);
  assert.equal(response.status(), 200, `${testCase.label} by ${method}: request-dump.cgi`);
  const request = response.request();
  const sent = method === 'get' ? new URL(request.url()).search.slice(1) : request.postData();
  const received = JSON.parse(await response.text());
  return {
    sent,
    passed: method === 'get' ? received.QUERY_STRING : received.body,
    contentType: received.CONTENT_TYPE,
    contentLength: received.CONTENT_LENGTH,
  };
}

function tableOf(records) {
  const lines = [
    '| case | method | field | typed | browser sent | server passed |',
    '|---|---|---|---|---|---|',
  ];
  for (const r of records) {
    const sent = encodedPairs(r.sent);
    const passed = encodedPairs(r.passed);
    for (const field of fields) {
      const same = sent.get(field) === passed.get(field);
      lines.push(
        `| ${r.label} | ${r.method.toUpperCase()} | ${field} | \`${show(r.values[field])}\` | ` +
          `\`${show(sent.get(field))}\` | ${same ? 'the same' : `\`${show(passed.get(field))}\``} |`,
      );
    }
  }
  return lines.join('\n');
}

// Cases a server cannot carry, as LABEL-METHOD in FORM_TEST_SKIP (commas
// between), each with the reason in FORM_TEST_SKIP_REASON.
const skipped = new Set((process.env.FORM_TEST_SKIP ?? '').split(',').filter((s) => s !== ''));

async function main() {
  fs.mkdirSync(artifactDir, { recursive: true });
  // No screenshot of an earlier run may pass for one of this run.
  for (const testCase of cases) {
    for (const method of methods) fs.rmSync(path.join(artifactDir, `${testCase.label}-${method}.png`), { force: true });
  }
  fs.rmSync(path.join(artifactDir, 'sent.md'), { force: true });
  fs.mkdirSync(profileDir, { recursive: true });
  const context = await chromium.launchPersistentContext(profileDir, launchOptions(profileDir));
  const records = [];
  try {
    context.setDefaultTimeout(30000);
    const page = context.pages()[0] ?? (await context.newPage());
    console.log(`Chromium ${context.browser()?.version() ?? ''} at ${process.env.CHROMIUM}`);
    for (const testCase of cases) {
      for (const method of methods) {
        if (skipped.has(`${testCase.label}-${method}`)) {
          console.log(`skipped - ${testCase.label} by ${method.toUpperCase()}: ${process.env.FORM_TEST_SKIP_REASON ?? ''}`);
          continue;
        }
        await page.goto(formUrl);
        await fillForm(page, method, testCase);
        const response = await submit(page, method);
        const charset = await checkResultPage(page, response, method, testCase);
        const screenshot = path.resolve(artifactDir, `${testCase.label}-${method}.png`);
        await page.screenshot({ path: screenshot, fullPage: !testCase.viewportOnly });
        console.log(`ok - ${testCase.label} by ${method.toUpperCase()} (page in ${charset}): ${screenshot}`);

        const record = await recordRequest(page, method, testCase);
        records.push({ label: testCase.label, method, values: testCase.values, charset, ...record });
      }
    }
  } finally {
    await context.close();
  }

  const post = records.find((r) => r.method === 'post');
  const table =
    `Form page encoding: ${records[0].charset}; POST Content-Type: ${post.contentType}\n\n` +
    `${tableOf(records)}\n`;
  const tableFile = path.resolve(artifactDir, 'sent.md');
  fs.writeFileSync(tableFile, table);
  console.log(`\nWhat the browser sent (${tableFile}):\n\n${table}`);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
