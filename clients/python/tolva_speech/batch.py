"""`batch`: many files with one model load, their results as they come.

The paths go to the tool on standard input, so any number of them fits and
none is taken for a flag. Each file's line becomes a `BatchResult` as soon as
the tool writes it.
"""
from __future__ import annotations

import json
import os
import selectors
import subprocess
from collections.abc import Iterable, Iterator, Mapping
from dataclasses import dataclass

from .documents import Transcript, from_document
from .errors import TolvaSpeechError
from .process import LogHandler, _LogLines, exit_error, find_tool, stderr_tail

ToolPath = str | os.PathLike[str] | None


@dataclass(frozen=True)
class BatchResult:
    """One file of a batch: its transcript, or the error that file met."""
    file: str
    transcript: Transcript | None
    error: TolvaSpeechError | None


def _lines(proc: subprocess.Popen[bytes], log: _LogLines) -> Iterator[bytes]:
    pending = b""
    with selectors.DefaultSelector() as selector:
        assert proc.stdout is not None and proc.stderr is not None
        selector.register(proc.stdout, selectors.EVENT_READ, "out")
        selector.register(proc.stderr, selectors.EVENT_READ, "err")
        while selector.get_map():
            for key, _ in selector.select():
                data = os.read(key.fd, 65536)
                if not data:
                    selector.unregister(key.fileobj)
                elif key.data == "err":
                    log.feed(data)
                else:
                    *complete, pending = (pending + data).split(b"\n")
                    yield from complete


def _result(line: bytes, err: bytes) -> BatchResult:
    try:
        entry = json.loads(line)
    except ValueError:
        raise TolvaSpeechError("crashed", "the tool wrote a line that is not JSON",
                               line[:200].decode("utf-8", "replace")) from None
    if not isinstance(entry, dict):
        raise TolvaSpeechError("crashed", "the tool's line is not a JSON object", stderr_tail(err))
    if "file" not in entry:  # the whole batch failed
        raise TolvaSpeechError(str(entry.get("error", "crashed")), str(entry.get("message", "")),
                               None if entry.get("detail") is None else str(entry["detail"]))
    file = str(entry.pop("file"))
    if "error" in entry:
        error = TolvaSpeechError(str(entry["error"]), str(entry.get("message", "")),
                                 None if entry.get("detail") is None else str(entry["detail"]))
        return BatchResult(file, None, error)
    return BatchResult(file, from_document(Transcript, entry), None)


def batch(paths: Iterable[str | os.PathLike[str]], locale: str | None = "en-US", *, words: bool = False,
          on_log: LogHandler | None = None, tool: ToolPath = None,
          env: Mapping[str, str] | None = None) -> Iterator[BatchResult]:
    """Transcribes `paths` with one model load and yields a BatchResult for
    each, in order, as the tool finishes it. A file that fails yields its
    error and the batch goes on; a failure of the whole batch (an unsupported
    locale, a missing model) raises TolvaSpeechError. `locale` None passes no
    --locale, so that the user's default locale applies. Leaving the loop
    early ends the tool."""
    names = [os.fspath(path) for path in paths]
    if any("\n" in name or "\r" in name or not name for name in names):
        raise ValueError("a batch path may not be empty or hold a line break")
    args = [find_tool(tool), "batch", "-"] + (["--locale", locale] if locale is not None else [])
    args += ["--words"] if words else []
    log = _LogLines(on_log)
    with subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          env=None if env is None else dict(env)) as proc:
        try:
            assert proc.stdin is not None
            try:
                proc.stdin.write("".join(name + "\n" for name in names).encode("utf-8", "surrogateescape"))
                proc.stdin.close()
            except BrokenPipeError:
                pass  # the tool ended early; its lines and status say why
            for line in _lines(proc, log):
                yield _result(line, bytes(log.all))
            status = proc.wait()
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
    if status not in (0, 1):
        raise exit_error(status, stderr_tail(bytes(log.all)))
