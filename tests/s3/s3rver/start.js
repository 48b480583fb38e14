// Starts s3rver (same arguments as its bin/s3rver.js) with its file store's object and part writes
// answered only once the file is written. s3rver 3.7 answers a PUT as soon as its hashing stream has
// seen the body, while the write stream behind it may not have opened the file yet; on a loaded
// machine a GET or HEAD right after the PUT then finds no object. Nothing else is changed, so a key
// our client sends differently on PUT and GET still fails as it would against any S3 service.
"use strict";

const crypto = require("crypto");
const fs = require("fs");
const path = require("path");
const { Readable, Transform } = require("stream");
const { pipeline } = require("stream/promises");

const s3rver = path.join(__dirname, "node_modules", "s3rver");
const FilesystemStore = require(path.join(s3rver, "lib", "stores", "filesystem.js"));

// Writes the content to the file and answers its size and MD5 once every byte is in the file.
async function writeWhole(content, filePath) {
  await fs.promises.mkdir(path.dirname(filePath), { recursive: true });
  const md5 = crypto.createHash("md5");
  let size = 0;
  const hash = new Transform({
    transform(chunk, encoding, callback) {
      md5.update(chunk);
      size += chunk.length;
      callback(null, chunk);
    },
  });
  const source = Buffer.isBuffer(content) ? Readable.from([content]) : content;
  await pipeline(source, hash, fs.createWriteStream(filePath));
  return { size, md5: md5.digest("hex") };
}

FilesystemStore.prototype.putObject = async function putObject(object) {
  const written = await writeWhole(object.content, this.getResourcePath(object.bucket, object.key, "object"));
  await this.putMetadata(object.bucket, object.key, object.metadata, written.md5);
  return written;
};

FilesystemStore.prototype.putPart = async function putPart(bucket, uploadId, partNumber, content) {
  const partPath = path.join(this.getResourcePath(bucket, undefined, "uploads"), uploadId, partNumber.toString());
  const written = await writeWhole(content, partPath);
  await fs.promises.writeFile(`${partPath}.md5`, written.md5);
  return written;
};

require(path.join(s3rver, "bin", "s3rver.js"));
