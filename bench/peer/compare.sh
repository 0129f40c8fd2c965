#!/usr/bin/env bash
# Runs our mesher and the peer remesher on the same scenes, each run in a
# process of its own, and prints them side by side.
#
# Usage: bench/peer/compare.sh [--build DIR] [--size small|big|all]
#                              [--scene NAME|all] [--threads 1,8]
#                              [--target TRIANGLES] [--iterations N]
#
# DIR is a Release build configured with -DORVANE_BUILD_PEER_BENCHMARK=ON
# (after bench/peer/setup.sh), whose quality_report and peer_remesh are
# built; it defaults to build-rel. The quality report first writes, for
# every scene, the conformal model that our remeshing starts from (after
# explicit modeling and the feature-angle split); the peer remeshes that
# model with the same target edge length, one thread. Our runs are the
# whole build_and_mesh, explicit modeling included, on every thread count
# asked for; "remesh s" is the part of our run from the feature-angle split
# on, the work the peer does on the same model. The ratios are ours over
# the peer's: "time" of the whole run, "remesh" of that part, "memory" of
# the peak resident memory, "mem/tri" of the peak resident memory per output
# triangle (the two outputs of one target length differ in size); below 1
# means ours is faster or smaller.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build="$root/build-rel"
size=small
scene=all
threads=1,8
target=
iterations=3
while [ $# -gt 0 ]; do
    case "$1" in
        --build) build=$(cd "$2" && pwd); shift 2 ;;
        --size) size=$2; shift 2 ;;
        --scene) scene=$2; shift 2 ;;
        --threads) threads=$2; shift 2 ;;
        --target) target=$2; shift 2 ;;
        --iterations) iterations=$2; shift 2 ;;
        *) echo "compare.sh: unknown option $1" >&2; exit 2 ;;
    esac
done
report="$build/bench/quality_report"
peer="$build/bench/peer_remesh"
for program in "$report" "$peer"; do
    if [ ! -x "$program" ]; then
        echo "compare.sh: $program is missing: configure $build with" \
             "-DORVANE_BUILD_PEER_BENCHMARK=ON and build quality_report and peer_remesh" >&2
        exit 1
    fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
target_option=()
if [ -n "$target" ]; then
    target_option=(--target "$target")
fi

echo "machine: $(nproc) cores, load average$(uptime | sed 's/.*load average//')"
"$report" --size "$size" --scene "$scene" "${target_option[@]}" --export "$work"
summaries="$work/summaries"
: > "$summaries"
for model in "$work"/*.txt; do
    key=$(basename "$model" .txt)
    # The scene names of the quality report are the keys less the size.
    base=${key%-small}
    base=${base%-big}
    key_size=${key##*-}
    IFS=, read -r -a counts <<< "$threads"
    for count in "${counts[@]}"; do
        "$report" --size "$key_size" --scene "$base" --threads "$count" \
            "${target_option[@]}" | tee "$work/ours-$key-$count.log"
        grep '^summary ' "$work/ours-$key-$count.log" >> "$summaries" || true
    done
    "$peer" "$model" --name "$key" --iterations "$iterations" | tee "$work/peer-$key.log"
    grep '^summary ' "$work/peer-$key.log" >> "$summaries" || true
done
echo "load average after the runs$(uptime | sed 's/.*load average//')"
echo

# The table: one row per run, the peer's row first for every scene; the
# ratios of our rows are to the peer's row of the same scene.
awk '
function field(name,   i, pair) {
    for (i = 2; i <= NF; i++) {
        split($i, pair, "=")
        if (pair[1] == name) return pair[2]
    }
    return ""
}
{
    scene = field("scene")
    if (!(scene in seen)) { seen[scene] = 1; order[++n] = scene }
    row = field("tool") "," field("threads")
    rows[scene, ++count[scene]] = row
    wall[scene, row] = field("wall_s"); remesh[scene, row] = field("remesh_s")
    peak[scene, row] = field("peak_mib")
    tri[scene, row] = field("triangles"); rr[scene, row] = field("mean_radius_ratio")
    band[scene, row] = field("band_pct"); angle[scene, row] = field("min_angle")
}
END {
    printf "%-22s %-5s %3s %8s %8s %8s %10s %7s %6s %7s %6s %6s %6s %7s\n", "scene", \
        "tool", "thr", "wall s", "remesh s", "peak MiB", "triangles", "2r/R", "band%", \
        "min deg", "time", "remesh", "memory", "mem/tri"
    for (s = 1; s <= n; s++) {
        scene = order[s]
        peer_row = "peer,1"
        for (r = 0; r <= count[scene]; r++) {
            # The peer first, then our runs in the order they ran.
            if (r == 0) {
                if (!((scene, peer_row) in wall)) continue
                row = peer_row
            } else {
                row = rows[scene, r]
                if (row == peer_row) continue
            }
            split(row, parts, ",")
            time_ratio = "-"; remesh_ratio = "-"; mem_ratio = "-"; tri_ratio = "-"
            if (parts[1] == "ours" && (scene, peer_row) in wall && wall[scene, peer_row] > 0) {
                time_ratio = sprintf("%.2f", wall[scene, row] / wall[scene, peer_row])
                remesh_ratio = sprintf("%.2f", remesh[scene, row] / wall[scene, peer_row])
                mem_ratio = sprintf("%.2f", peak[scene, row] / peak[scene, peer_row])
                if (tri[scene, row] > 0 && tri[scene, peer_row] > 0)
                    tri_ratio = sprintf("%.2f", mem_ratio * tri[scene, peer_row] / tri[scene, row])
            }
            printf "%-22s %-5s %3s %8.2f %8.2f %8.0f %10d %7.4f %6.2f %7.2f %6s %6s %6s %7s\n", \
                scene, parts[1], parts[2], wall[scene, row], remesh[scene, row], \
                peak[scene, row], tri[scene, row], rr[scene, row], band[scene, row], \
                angle[scene, row], time_ratio, remesh_ratio, mem_ratio, tri_ratio
        }
    }
}' "$summaries"
