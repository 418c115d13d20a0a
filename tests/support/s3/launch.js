'use strict';
// s3rver on a free loopback port behind a strict signature-v2 check, the multipart rules S3
// documents, and faults read from the file named by QRV_S3_FAULTS.
// Usage: node launch.js DATA_DIR   (account from QRV_S3_ACCESS_KEY_ID, QRV_S3_SECRET_ACCESS_KEY,
// QRV_S3_BUCKET). Prints S3_ADDR=127.0.0.1:PORT once it listens. When QRV_S3_REQUESTS names a
// file, each request arriving appends "OPERATION PART CONTENT-LENGTH" to it; when QRV_S3_CLOSED
// names a file, each request left unanswered by a "silent" fault appends "OPERATION PART" to it
// once its client closes the connection.
// A fault is {op, part?, times?, action}; the actions: "silent" (the body is read, no answer),
// "drop" (the connection is closed), "no-etag", "not-xml", "error-body", "status:NNN", and "held":
// no answer until the file named by the fault's "release" exists, then the answer its "then"
// action gives (a status:NNN, status:500 when none); the file is removed once that answer is out.
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const { PassThrough } = require('stream');
const S3rver = require('s3rver');
const AWSAccount = require('s3rver/lib/models/account');

const [dataDir] = process.argv.slice(2);
const { QRV_S3_ACCESS_KEY_ID: keyId, QRV_S3_SECRET_ACCESS_KEY: secret, QRV_S3_BUCKET: bucket } = process.env;
const SUBRESOURCES = new Set(['acl', 'lifecycle', 'location', 'logging', 'notification', 'partNumber',
  'policy', 'requestPayment', 'torrent', 'uploadId', 'uploads', 'versionId', 'versioning', 'versions', 'website']);
const MIN_PART = 5 * 1024 * 1024;
const uploads = new Map(); // uploadId → Map(partNumber → {etag, size})
let faultsText = null;
let faults = [];

const escapeXml = s => String(s).replace(/[<>&'"]/g, c => `&#${c.charCodeAt(0)};`);
function fail(ctx, status, code, message, extra = {}) {
  ctx.status = status;
  ctx.type = 'application/xml';
  const fields = Object.entries({ Code: code, Message: message, ...extra })
    .map(([k, v]) => `<${k}>${escapeXml(v)}</${k}>`).join('');
  ctx.body = `<?xml version="1.0" encoding="UTF-8"?>\n<Error>${fields}</Error>`;
}
function rawValues(req, name) {
  const values = [];
  for (let i = 0; i < req.rawHeaders.length; i += 2) {
    if (req.rawHeaders[i].toLowerCase() === name) values.push(req.rawHeaders[i + 1]);
  }
  return values;
}
const readBody = req => new Promise((resolve, reject) => {
  const chunks = [];
  req.on('data', c => chunks.push(c)).on('end', () => resolve(Buffer.concat(chunks))).on('error', reject);
});

function stringToSign(req) {
  const [rawPath, rawQuery = ''] = req.url.split('?');
  const sub = rawQuery.split('&').filter(p => SUBRESOURCES.has(p.split('=')[0])).sort();
  const amz = Object.keys(req.headers).filter(h => h.startsWith('x-amz-')).sort()
    .map(h => `${h}:${String(req.headers[h]).trim()}\n`).join('');
  const date = req.headers['x-amz-date'] ? '' : req.headers.date || '';
  return [req.method, req.headers['content-md5'] || '', rawValues(req, 'content-type')[0] || '', date,
    amz + rawPath + (sub.length ? '?' + sub.join('&') : '')].join('\n');
}

// Answers the request itself when it is refused; true when it may go on.
function checkSignature(ctx) {
  const req = ctx.req;
  if (rawValues(req, 'content-type').length > 1) {
    return fail(ctx, 400, 'InvalidArgument', 'More than one Content-Type header.'), false;
  }
  const match = /^AWS ([^:\s]+):(\S+)$/.exec(req.headers.authorization || '');
  if (!match) return fail(ctx, 403, 'AccessDenied', 'Access Denied'), false;
  if (match[1] !== keyId) {
    return fail(ctx, 403, 'InvalidAccessKeyId', 'The AWS Access Key Id you provided does not exist in our records.'), false;
  }
  const when = Date.parse(req.headers['x-amz-date'] || req.headers.date || '');
  if (isNaN(when)) return fail(ctx, 403, 'AccessDenied', 'AWS authentication requires a valid Date or x-amz-date header'), false;
  if (Math.abs(Date.now() - when) > 15 * 60 * 1000) {
    return fail(ctx, 403, 'RequestTimeTooSkewed', 'The difference between the request time and the current time is too large.'), false;
  }
  const toSign = stringToSign(req);
  const expected = crypto.createHmac('sha1', secret).update(toSign, 'utf8').digest('base64');
  if (expected !== match[2]) {
    return fail(ctx, 403, 'SignatureDoesNotMatch', 'The request signature we calculated does not match the signature you provided.',
      { StringToSign: toSign }), false;
  }
  return true;
}

function operation(ctx) {
  const q = ctx.query;
  if (ctx.method === 'PUT') return 'partNumber' in q || 'uploadId' in q ? 'part' : 'put';
  if (ctx.method === 'POST') return 'uploads' in q ? 'initiate' : 'uploadId' in q ? 'complete' : 'post';
  if (ctx.method === 'DELETE' && 'uploadId' in q) return 'abort';
  return ctx.method.toLowerCase();
}

function takeFault(op, part) {
  const file = process.env.QRV_S3_FAULTS;
  const text = file && fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : '';
  if (text !== faultsText) {
    faultsText = text;
    try { faults = text.trim() ? JSON.parse(text) : []; } catch (e) { faults = []; console.error(`faults: ${e.message}`); }
  }
  const fault = faults.find(f => f.op === op && (f.part === undefined || String(f.part) === String(part)) && (f.times ?? 1) > 0);
  if (fault) fault.times = (fault.times ?? 1) - 1;
  return fault;
}

// Resolves once the file exists; looked at every 20 ms, as the test writes it at any time.
const fileAppears = file => new Promise(resolve => {
  const timer = setInterval(() => { if (fs.existsSync(file)) { clearInterval(timer); resolve(); } }, 20);
});

function failWithStatus(ctx, action) {
  const status = Number(/^status:(\d{3})$/.exec(action)?.[1] || 500);
  fail(ctx, status, status >= 500 ? 'InternalError' : 'InjectedFault', `Injected status ${status}.`);
}

async function injectFault(ctx, fault, next) {
  const { action } = fault;
  const req = ctx.req;
  if (action === 'no-etag') { await next(); ctx.remove('ETag'); return; }
  if (action === 'drop') {
    await new Promise(resolve => { req.once('data', resolve); req.once('end', resolve); setTimeout(resolve, 50); });
    ctx.respond = false;
    req.socket.destroy();
    return;
  }
  // Watched from the start: the client may give up while its body is still coming.
  const closed = process.env.QRV_S3_CLOSED;
  if (action === 'silent' && closed) {
    req.socket.once('close', () => fs.appendFileSync(closed, `${operation(ctx)} ${ctx.query.partNumber || '-'}\n`));
  }
  await readBody(req);
  if (action === 'silent') { ctx.respond = false; return; }
  if (action === 'held') {
    await fileAppears(fault.release);
    ctx.res.once('finish', () => fs.rmSync(fault.release, { force: true }));
    return failWithStatus(ctx, fault.then);
  }
  if (action === 'not-xml') { ctx.status = 200; ctx.type = 'text/plain'; ctx.body = 'this is not XML'; return; }
  if (action === 'error-body') return fail(ctx, 200, 'InternalError', 'We encountered an internal error. Please try again.');
  failWithStatus(ctx, action);
}

// The checks S3 documents for a completion, which s3rver leaves out.
function checkCompletion(ctx, body, parts) {
  const listed = [...body.toString('utf8').matchAll(/<Part>([\s\S]*?)<\/Part>/g)].map(([, inner]) => ({
    number: Number((/<PartNumber>(\d+)<\/PartNumber>/.exec(inner) || [])[1]),
    etag: ((/<ETag>([^<]*)<\/ETag>/.exec(inner) || [])[1] || '').replace(/&quot;|"/g, ''),
  }));
  if (!listed.length) return fail(ctx, 400, 'MalformedXML', 'The XML you provided was not well-formed.'), false;
  if (listed.some((part, i) => i > 0 && part.number <= listed[i - 1].number)) {
    return fail(ctx, 400, 'InvalidPartOrder', 'The list of parts was not in ascending order.'), false;
  }
  for (let i = 0; i < listed.length; ++i) {
    const stored = parts.get(listed[i].number);
    if (!stored || stored.etag.replace(/"/g, '') !== listed[i].etag) {
      return fail(ctx, 400, 'InvalidPart', 'One or more of the specified parts could not be found.'), false;
    }
    if (i < listed.length - 1 && stored.size < MIN_PART) {
      return fail(ctx, 400, 'EntityTooSmall', 'Your proposed upload is smaller than the minimum allowed size.'), false;
    }
  }
  return true;
}

function replayBody(ctx, body) {
  const copy = new PassThrough();
  Object.assign(copy, { headers: ctx.req.headers, method: ctx.req.method, url: ctx.req.url, socket: ctx.req.socket });
  copy.end(body);
  ctx.req = ctx.request.req = copy;
}

async function strictFront(ctx, next) {
  const op = operation(ctx);
  if (process.env.QRV_S3_REQUESTS) {
    fs.appendFileSync(process.env.QRV_S3_REQUESTS,
      `${op} ${ctx.query.partNumber || '-'} ${ctx.req.headers['content-length'] || 0}\n`);
  }
  if (!checkSignature(ctx)) return;
  const fault = takeFault(op, ctx.query.partNumber);
  const uploadId = ctx.query.uploadId;
  if (['part', 'complete', 'abort'].includes(op) && !uploads.has(uploadId)) {
    return fail(ctx, 404, 'NoSuchUpload', 'The specified upload does not exist.');
  }
  if (fault) return injectFault(ctx, fault, next);
  if (op === 'abort') {
    uploads.delete(uploadId);
    fs.rmSync(path.join(server.store.getResourcePath(bucket, undefined, 'uploads'), uploadId), { recursive: true, force: true });
    ctx.status = 204;
    return;
  }
  if (op === 'complete') {
    const body = await readBody(ctx.req);
    if (!checkCompletion(ctx, body, uploads.get(uploadId))) return;
    replayBody(ctx, body);
  }
  await next();
  if (ctx.status !== 200) return;
  if (op === 'initiate') uploads.set((/<UploadId>([^<]+)<\/UploadId>/.exec(ctx.body) || [])[1], new Map());
  if (op === 'part') {
    uploads.get(uploadId).set(Number(ctx.query.partNumber),
      { etag: ctx.response.get('ETag'), size: Number(ctx.req.headers['content-length'] || 0) });
  }
  if (op === 'complete') uploads.delete(uploadId);
}

AWSAccount.DUMMY_ACCOUNT.revokeAccessKey('S3RVER');
AWSAccount.DUMMY_ACCOUNT.createKeyPair(keyId, secret);
const server = new S3rver({
  address: '127.0.0.1', port: 0, silent: true, directory: dataDir, allowMismatchedSignatures: true,
  vhostBuckets: false, configureBuckets: [{ name: bucket }],
});
server.middleware.unshift(strictFront);
server.run().then(({ address, port }) => console.log(`S3_ADDR=${address}:${port}`), err => {
  console.error(`launch.js: ${err.message}`);
  process.exit(1);
});
