#!/bin/sh
# Builds build-web/ and serves it on http://127.0.0.1:PORT/ (default 8011)
# until Ctrl-C. Any static web server does the same job.
set -eu
cd "$(dirname "$0")/.."
sh scripts/web-build.sh
exec node web/strumenti/serve.js build-web "${PORT:-8011}"
