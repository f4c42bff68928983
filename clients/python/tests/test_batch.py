"""batch() against the scripted tool: results in order, per-file errors, and a
failure of the whole batch."""
from __future__ import annotations

from pathlib import Path

import pytest

import tolva_speech as ts
from tolva_speech import TolvaSpeechError

SCENARIO = {"supportedLocales": ["en_US"], "installedLocales": ["en_US"],
            "files": {"a.wav": {"sampleRate": 16000, "channels": 1, "length": 32000},
                      "b.wav": {"sampleRate": 16000, "channels": 1, "length": 16000}},
            "analyzers": [{"results": [{"text": " First.", "start": 0, "end": 2, "alternatives": 1}]},
                          {"results": [{"text": " Second.", "start": 0, "end": 1, "alternatives": 1}]}]}


def test_batch_yields_each_file_in_order_with_its_error(scripted, tmp_path: Path):
    scripted(SCENARIO)
    a, b = tmp_path / "a.wav", tmp_path / "b.wav"
    a.write_bytes(b"")
    b.write_bytes(b"")
    missing = tmp_path / "--missing.wav"
    results = list(ts.batch([a, missing, b]))
    assert [r.file for r in results] == [str(a), str(missing), str(b)]
    assert results[0].transcript is not None and results[0].transcript.transcript == "First."
    assert results[1].transcript is None and results[1].error is not None
    assert results[1].error.code == "no-such-file"
    assert results[2].transcript is not None and results[2].transcript.transcript == "Second."


def test_a_failure_of_the_whole_batch_raises(scripted, tmp_path: Path):
    scripted(SCENARIO)
    with pytest.raises(TolvaSpeechError) as raised:
        list(ts.batch([tmp_path / "a.wav"], locale="xx-XX"))
    assert raised.value.code == "unsupported-locale"
    with pytest.raises(ValueError):
        list(ts.batch(["a\nb.wav"]))
