#!/bin/sh
# SPDX-License-Identifier: MIT
# wine_session.sh start|stop: one Wine session for a whole test run.
# start: creates the prefix on first use, then keeps one wineserver running
# with Wine's background services up, so each test program starts in
# milliseconds and no service holds a test's output pipe open. stop ends it.
# Wine is told never to ask anything (no Gecko or Mono installer dialogs).
set -eu
: "${WINEPREFIX:?WINEPREFIX must name the test prefix}"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
case "${1:-}" in
  start)
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      mkdir -p "$WINEPREFIX"
      wineboot -i </dev/null >/dev/null 2>&1
      wineserver -w
    fi
    wineserver -p </dev/null >/dev/null 2>&1
    wineboot </dev/null >/dev/null 2>&1
    ;;
  stop)
    wineserver -k </dev/null >/dev/null 2>&1 || true
    ;;
  *)
    echo "usage: $0 start|stop" >&2
    exit 2
    ;;
esac
