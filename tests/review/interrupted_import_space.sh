#!/bin/sh
# Reproducer: an import killed midway leaves the items it had written past
# the media file's committed count, and nothing ever takes those bytes back:
# each interrupted import can grow the file further, `check` calls it sound,
# and `backup` copies (and holds in memory) every leftover byte.
# Usage: interrupted_import_space.sh path/to/mvdb [work folder]
set -eu
MVDB=$1
WORK=${2:-$(mktemp -d)}
DB=$WORK/db
mkdir -p "$DB"
"$MVDB" --data-dir "$DB" init >/dev/null
python3 - "$WORK/items.jsonl" <<'PY'
import json, sys
with open(sys.argv[1], "w") as f:
    f.write(json.dumps({"accessFlags": 1, "categoryId": 0, "deleted": False, "formatVersion": 1,
                        "kind": "category", "name": "Root", "parentId": -1, "recordSize": 592,
                        "status": 0}) + "\n")
    for i in range(300000):
        f.write(json.dumps({"categoryId": 0, "deleted": False, "formatVersion": 1, "kind": "media",
                            "location": "file://x%d" % i, "mediaType": 256, "recordIndex": i,
                            "recordSize": 960, "title": "t%d" % i}) + "\n")
PY
size() { stat -c %s "$DB/MVDBMF.db"; }
echo "media file after init: $(size) bytes"
for t in 0.4 0.8; do
    "$MVDB" --data-dir "$DB" import "$WORK/items.jsonl" >/dev/null 2>&1 &
    pid=$!
    sleep "$t"
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    echo "after an import killed at ${t}s: $(size) bytes; $("$MVDB" --data-dir "$DB" check | tail -1)"
done
"$MVDB" --data-dir "$DB" status | grep "media items"
"$MVDB" --data-dir "$DB" import "$WORK/items.jsonl" | tail -1
echo "after one whole import: $(size) bytes; 300,020 items take about 367 MB"
