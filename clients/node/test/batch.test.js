// batch() against the scripted tool: results in order, per-file errors, and a
// failure of the whole batch.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, test } from "node:test";

import { TolvaSpeechError, batch } from "../dist/index.js";
import { scratch, scripted, scriptedBinary } from "./support.js";

const SCENARIO = {
  supportedLocales: ["en_US"], installedLocales: ["en_US"],
  files: { "a.wav": { sampleRate: 16000, channels: 1, length: 32000 }, "b.wav": { sampleRate: 16000, channels: 1, length: 16000 } },
  analyzers: [
    { results: [{ text: " First.", start: 0, end: 2, alternatives: 1 }] },
    { results: [{ text: " Second.", start: 0, end: 1, alternatives: 1 }] },
  ],
};

describe("batch against the scripted tool", { skip: scriptedBinary.skip }, () => {
  test("yields each file in order, a bad one with its error", async () => {
    const dir = scratch();
    const [a, b, missing] = ["a.wav", "b.wav", "--missing.wav"].map((name) => join(dir, name));
    writeFileSync(a, "");
    writeFileSync(b, "");
    const results = [];
    for await (const result of batch([a, missing, b], scripted(SCENARIO))) results.push(result);
    assert.deepEqual(results.map((r) => r.file), [a, missing, b]);
    assert.equal(results[0].transcript.transcript, "First.");
    assert.ok(results[1].error instanceof TolvaSpeechError);
    assert.equal(results[1].error.code, "no-such-file");
    assert.equal(results[2].transcript.transcript, "Second.");
  });

  test("a failure of the whole batch is thrown", async () => {
    const iterate = async () => {
      for await (const result of batch(["a.wav"], { ...scripted(SCENARIO), locale: "xx-XX" })) void result;
    };
    await assert.rejects(iterate, (error) => error instanceof TolvaSpeechError && error.code === "unsupported-locale");
    assert.throws(() => batch(["a\nb.wav"]), TypeError);
  });
});
