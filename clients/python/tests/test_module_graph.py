"""The package's modules import each other without a circle, also through
imports hidden inside functions, so that any module can be loaded first."""
import ast
from pathlib import Path

PACKAGE = Path(__file__).resolve().parent.parent / "tolva_speech"


def _imports(path: Path) -> set[str]:
    names = set()
    for node in ast.walk(ast.parse(path.read_text())):
        if isinstance(node, ast.ImportFrom) and node.level == 1 and node.module:
            names.add(node.module.split(".")[0])
    return names


def test_no_module_imports_itself_through_others():
    graph = {path.stem: _imports(path) for path in PACKAGE.glob("*.py") if path.stem != "__init__"}
    assert len(graph) >= 5

    def reaches(start: str, goal: str, seen: set[str]) -> bool:
        for name in graph.get(start, ()):
            if name == goal or (name not in seen and reaches(name, goal, seen | {name})):
                return True
        return False

    circles = [module for module in graph if reaches(module, module, {module})]
    assert circles == []
