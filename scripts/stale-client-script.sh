#!/bin/sh
# Puts an empty js/serverfunctions.js dated 1970 into the given site folder when none is there,
# so that the web module writes the client script anew at its first request.
set -e
dir="$1/js"
mkdir -p "$dir"
if [ ! -e "$dir/serverfunctions.js" ]; then
  : > "$dir/serverfunctions.js"
  touch -d @0 "$dir/serverfunctions.js"
fi
