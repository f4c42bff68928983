/**
 * `batch`: many files with one model load, each file's result as the tool
 * finishes it. The paths go to the tool on standard input, so any number of
 * them fits and none is taken for a flag.
 */
import { spawn } from "node:child_process";

import { type Transcript, transcriptDocument } from "./documents.js";
import { TolvaSpeechError } from "./errors.js";
import { LineSplitter } from "./lines.js";
import { LogReader, type LogHandler } from "./log.js";
import { EventQueue } from "./queue.js";
import { type TextStyle, exitError, findTool, toolEnvironment } from "./tool.js";

export interface BatchOptions {
  /** The audio's language; default "en-US"; null passes no --locale, so that
   * the user's default locale applies. */
  locale?: string | null;
  /** Each segment carries its words with times and confidence. */
  words?: boolean;
  tool?: string;
  env?: NodeJS.ProcessEnv;
  text?: TextStyle;
  onLog?: LogHandler;
}

/** One file of a batch: its transcript, or the error that file met. */
export interface BatchResult {
  file: string;
  transcript?: Transcript;
  error?: TolvaSpeechError;
}

function lineError(line: Record<string, unknown>): TolvaSpeechError {
  const detail = line.detail;
  return new TolvaSpeechError(String(line.error), String(line.message ?? ""),
    detail === undefined || detail === null ? undefined : String(detail));
}

/** A file's result, or the error that ends the whole batch. */
function batchResult(text: string): BatchResult | TolvaSpeechError {
  let line: unknown;
  try {
    line = JSON.parse(text);
  } catch {
    return new TolvaSpeechError("crashed", "the tool wrote a line that is not JSON", text.slice(0, 200));
  }
  if (line === null || typeof line !== "object" || Array.isArray(line)) {
    return new TolvaSpeechError("crashed", "the tool's line is not a JSON object", text.slice(0, 200));
  }
  const { file, ...rest } = line as Record<string, unknown>;
  if (typeof file !== "string") return lineError(rest);
  if ("error" in rest) return { file, error: lineError(rest) };
  return { file, transcript: transcriptDocument(rest) };
}

/**
 * Transcribes `paths` with one model load; iterate it with `for await` to get
 * each file's BatchResult in order. A file that fails carries its error and
 * the batch goes on; a failure of the whole batch (an unsupported locale, a
 * missing model, a tool that dies) is thrown by the iterator. Leaving the
 * loop early ends the tool.
 */
export function batch(paths: readonly string[], options: BatchOptions = {}): AsyncIterableIterator<BatchResult> {
  if (paths.some((path) => path === "" || /[\r\n]/.test(path))) {
    throw new TypeError("a batch path may not be empty or hold a line break");
  }
  const locale = options.locale === undefined ? "en-US" : options.locale;
  const args = ["batch", "-", ...(locale === null ? [] : ["--locale", locale]), ...(options.words ? ["--words"] : [])];
  const child = spawn(findTool(options.tool), args, {
    stdio: ["pipe", "pipe", "pipe"], env: toolEnvironment(options.env, options.text),
  });
  const queue = new EventQueue<BatchResult>(() => child.kill("SIGKILL"));
  const lines = new LineSplitter();
  const log = new LogReader(options.onLog);
  let failure: TolvaSpeechError | undefined;
  const take = (texts: string[]): void => {
    for (const text of texts) {
      const result = batchResult(text);
      if (result instanceof TolvaSpeechError) failure ??= result;
      else if (failure === undefined) queue.push(result);
    }
  };
  child.stdin.on("error", () => { /* the tool ended early: its lines and status say why */ });
  child.stdin.end(paths.map((path) => `${path}\n`).join(""));
  child.stdout.on("data", (chunk: Buffer) => take(lines.feed(chunk)));
  child.stderr.on("data", (chunk: Buffer) => log.feed(chunk));
  child.on("error", (error) => {
    if (child.pid === undefined) failure ??= new TolvaSpeechError("crashed", "the tool could not be started", error.message);
  });
  child.on("close", (code, signal) => {
    take(lines.end());
    log.end();
    if (failure === undefined && (signal !== null || (code !== 0 && code !== 1))) {
      failure = exitError({ code, signal }, log.tail());
    }
    if (failure !== undefined) queue.fail(failure);
    else queue.end();
  });
  return queue;
}
