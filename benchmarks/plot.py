"""Speed pictures from the results bench.py writes with --json.

One PNG per structure (speed_<Structure>.png): ns per item for every
workload, vorp and each peer side by side, one panel per configuration, the
conversion floor marked where it is known; and speed_overview.png, the
headline: vorp against the fastest peer on batch inserts and queries of str
keys. Axes are logarithmic where the bars span more than an order of
magnitude. Needs matplotlib (the docs extra).

    python benchmarks/plot.py [RESULTS.json] [OUT_DIR]
"""
import argparse
import json
import os
from collections import defaultdict

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.patches import Patch  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
VORP_COLOR = "#d1495b"
PEER_COLORS = ["#00798c", "#edae49", "#66a182", "#2e4057", "#8d96a3", "#7b4b94", "#c6a15b", "#4f6d7a", "#a3c4bc"]
LOG_SPAN = 10  # a panel whose largest bar is this many times its smallest gets a log axis
LOOP_HATCH = "///"


def peer_colors(rows):
    """One color per library, the same in every picture."""
    names = []
    for row in rows:
        for cell in row["peers"]:
            if cell["name"] not in names:
                names.append(cell["name"])
    return {name: PEER_COLORS[i % len(PEER_COLORS)] for i, name in enumerate(names)}


def bars_of(row):
    """(library, ns, timed in a Python loop) for vorp and each peer of a row."""
    out = [("vorp", row["vorp_ns"], row["vorp_loop"])] if row["vorp_ns"] else []
    return out + [(c["name"], c["ns"], c["loop"]) for c in row["peers"] if c["ns"]]


def set_scale(ax, values, axis="y"):
    """A log axis where the values span more than LOG_SPAN, else linear from 0."""
    values = [v for v in values if v]
    low, high = min(values, default=1), max(values, default=1)
    limits = ax.set_ylim if axis == "y" else ax.set_xlim
    if high / low > LOG_SPAN:
        (ax.set_yscale if axis == "y" else ax.set_xscale)("log")
        limits(low / 2, high * 2)
    else:
        limits(0, high * 1.15)


def label(ns):
    return f"{ns:.3g}" if ns < 1000 else f"{ns:,.0f}"


def ratio(peer_ns, vorp_ns):
    value = peer_ns / vorp_ns
    return f"{value:.1f}x" if value >= 1 else f"{value:.2g}x"


def libraries_of(rows):
    names = []
    for row in rows:
        for lib, _, _ in bars_of(row):
            if lib not in names:
                names.append(lib)
    return names


def draw_section(ax, rows, libraries, colors):
    """Vertical bars, one group per workload; every library keeps its slot
    in every group, so a gap means it has no such call."""
    width = 0.84 / len(libraries)
    values = []
    for group, row in enumerate(rows):
        for lib, ns, loop in bars_of(row):
            x = group - 0.42 + (libraries.index(lib) + 0.5) * width
            ax.bar(x, ns, width * 0.9, color=VORP_COLOR if lib == "vorp" else colors[lib],
                   hatch=LOOP_HATCH if loop else None, edgecolor="white", linewidth=0)
            values.append(ns)
        if row["floor_ns"]:
            ax.plot([group - 0.46, group + 0.46], [row["floor_ns"]] * 2, color="black", linewidth=1.6)
            values.append(row["floor_ns"])
    ax.set_xticks(range(len(rows)), [r["workload"] for r in rows], rotation=25, ha="right", fontsize=8)
    ax.set_xlim(-0.6, len(rows) - 0.4)
    set_scale(ax, values)
    ax.set_ylabel("ns per item", fontsize=8)
    ax.grid(axis="y", which="both", alpha=0.25)
    ax.set_axisbelow(True)


def legend_handles(libraries, colors, has_floor, has_loop):
    handles = [Patch(color=VORP_COLOR if lib == "vorp" else colors[lib], label=lib) for lib in libraries]
    if has_loop:
        handles.append(Patch(facecolor="white", edgecolor="gray", hatch=LOOP_HATCH,
                             label="a Python loop of\nsingle calls"))
    if has_floor:
        handles.append(plt.Line2D([], [], color="black", label="floor: reading\nthe input alone"))
    return handles


def subtitle(results):
    machine = results["machine"]
    quick = ", quick run" if results.get("repeat") == 1 else ""
    return (f"{results['items']:,} items per workload{quick}; {machine['cpu']}, {machine['cores']} cores, "
            f"Python {machine['python']}, load {machine['load']}, {results['date']}")


def plot_structure(structure, rows, results, colors, out_dir):
    sections = defaultdict(list)
    for row in rows:
        sections[row["section"]].append(row)
    fig, axes = plt.subplots(len(sections), 1, figsize=(12, 4.3 * len(sections) + 0.9), squeeze=False,
                             layout="constrained")
    for ax, (title, sec_rows) in zip(axes[:, 0], sections.items()):
        draw_section(ax, sec_rows, libraries_of(sec_rows), colors)
        params = ", ".join(f"{k}={v:,}" for k, v in sec_rows[0]["parameters"].items())
        ax.set_title(f"{title}  [{params}]" if params else title, fontsize=9, loc="left")
    has_floor = any(r["floor_ns"] for r in rows)
    has_loop = any(loop for r in rows for _, _, loop in bars_of(r))
    fig.suptitle(f"{structure}: ns per item, vorp and its peers (lower is better)\n{subtitle(results)}",
                 fontsize=10)
    fig.legend(handles=legend_handles(libraries_of(rows), colors, has_floor, has_loop), loc="outside right upper",
               fontsize=8, frameon=False)
    path = os.path.join(out_dir, f"speed_{structure}.png")
    fig.savefig(path, dpi=100)
    plt.close(fig)
    return path


HEADLINE = ("insert str", "query str")


def plot_overview(rows, results, out_dir):
    """vorp against the fastest peer on each structure's first configuration."""
    first = {}
    for row in rows:
        first.setdefault(row["structure"], row["section"])
    picked = [r for r in rows if r["workload"] in HEADLINE and r["section"] == first[r["structure"]]
              and r["vorp_ns"] and r["peers"]]
    if not picked:  # a run without peers
        return None
    fig, ax = plt.subplots(figsize=(10, 0.42 * len(picked) + 1.6))
    ticks, names, values = [], [], []
    for i, row in enumerate(picked):
        best = min(row["peers"], key=lambda c: c["ns"])
        y = -i
        ax.barh(y + 0.18, row["vorp_ns"], height=0.34, color=VORP_COLOR)
        ax.barh(y - 0.18, best["ns"], height=0.34, color="#8d96a3", hatch=LOOP_HATCH if best["loop"] else None,
                edgecolor="white", linewidth=0)
        ax.text(row["vorp_ns"], y + 0.18, f" vorp {label(row['vorp_ns'])}", va="center", fontsize=7)
        ax.text(best["ns"], y - 0.18, f" {best['name']} {label(best['ns'])} ({ratio(best['ns'], row['vorp_ns'])})",
                va="center", fontsize=7)
        ticks.append(y)
        names.append(f"{row['structure']}  {row['workload']}")
        values += [row["vorp_ns"], best["ns"]]
    ax.set_yticks(ticks, names, fontsize=8)
    set_scale(ax, values, axis="x")
    ax.set_xlim(right=ax.get_xlim()[1] * 3)
    ax.grid(axis="x", which="both", alpha=0.25)
    ax.set_axisbelow(True)
    ax.set_xlabel("ns per item (lower is better); in parentheses: fastest peer / vorp")
    ax.set_title(f"vorp against the fastest peer, batch calls on str keys\n{subtitle(results)}", fontsize=10)
    ax.legend(handles=[Patch(color=VORP_COLOR, label="vorp"), Patch(color="#8d96a3", label="fastest peer"),
                       Patch(facecolor="white", edgecolor="gray", hatch=LOOP_HATCH,
                             label="peer in a Python loop (no batch call)")],
              loc="lower right", fontsize=8)
    fig.tight_layout()
    path = os.path.join(out_dir, "speed_overview.png")
    fig.savefig(path, dpi=110)
    plt.close(fig)
    return path


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("results", nargs="?", default=os.path.join(HERE, "results.json"))
    parser.add_argument("out_dir", nargs="?", default=os.path.join(HERE, "..", "docs", "img"))
    args = parser.parse_args()
    with open(args.results) as f:
        results = json.load(f)
    rows = results["rows"]
    if not rows:
        raise SystemExit(f"{args.results} holds no results")
    os.makedirs(args.out_dir, exist_ok=True)
    colors = peer_colors(rows)
    by_structure = defaultdict(list)
    for row in rows:
        by_structure[row["structure"]].append(row)
    written = [plot_structure(s, r, results, colors, args.out_dir) for s, r in by_structure.items()]
    written.append(plot_overview(rows, results, args.out_dir))
    for path in filter(None, written):
        print(os.path.relpath(path))


if __name__ == "__main__":
    main()
