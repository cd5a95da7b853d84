#!/bin/sh
# Runs configure.win with sh under a simulated Rtools environment and checks
# the src/Makevars.win it writes:
#   1. with this machine's R, it is exactly the src/Makevars that configure
#      writes (which this machine builds the package with);
#   2. with a stand-in R under bin/x64 (R_ARCH_BIN=/x64) whose compiler
#      takes -ffp-contract=off, the flag is there; with one that refuses it,
#      the flag is left out and the rest is unchanged;
#   3. a placeholder of Makevars.in that it does not fill makes it fail and
#      leave no Makevars.win behind; so does a missing R_HOME.
#   sh tools/check-configure-win.sh
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/chordmix-configure-win.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "check-configure-win: $*" >&2; exit 1; }

package() {  # a fresh copy of what the two scripts read
  rm -rf "$work/pkg" && mkdir -p "$work/pkg/src"
  cp "$top/configure" "$top/configure.win" "$work/pkg/"
  cp "$top/src/Makevars.in" "$work/pkg/src/"
  # The sources' names only: both scripts list the objects from them.
  (cd "$top/src" && ls ./*.cpp ./*/*.cpp) | while read -r f; do
    mkdir -p "$work/pkg/src/$(dirname "$f")" && : > "$work/pkg/src/$f"
  done
}

# 1. This machine's R.
package
(cd "$work/pkg" && R_HOME=$(R RHOME) sh ./configure > /dev/null &&
  R_HOME=$(R RHOME) R_ARCH_BIN="" sh ./configure.win > /dev/null)
cmp -s "$work/pkg/src/Makevars" "$work/pkg/src/Makevars.win" ||
  fail "Makevars.win differs from the Makevars configure writes"
cp "$work/pkg/src/Makevars" "$work/made"

# 2. A stand-in R as Rtools lays it out, its compiler taking or refusing the flag.
fake_r() {  # $1: exit status of the compiler when given -ffp-contract=off
  home="$work/R-$1"
  mkdir -p "$home/bin/x64"
  cat > "$home/bin/x64/R" <<EOF
#!/bin/sh
case "\$3" in
  CXX17) echo "$home/g++" ;;
  CXX17FLAGS) echo "-O2 -Wall -mfpmath=sse -msse2 -mstackrealign" ;;
  *) exit 2 ;;
esac
EOF
  cat > "$home/g++" <<EOF
#!/bin/sh
for a in "\$@"; do [ "\$a" = "-ffp-contract=off" ] && exit $1; done
exit 0
EOF
  chmod +x "$home/bin/x64/R" "$home/g++"
  echo "$home"
}
for status in 0 1; do
  package
  home=$(fake_r "$status")
  out=$(cd "$work/pkg" && R_HOME="$home" R_ARCH_BIN=/x64 sh ./configure.win)
  flag=$([ "$status" = 0 ] && echo "-ffp-contract=off" || echo "")
  objects=$(sed -n 's/^OBJECTS *= *//p' "$work/pkg/src/Makevars.win")
  [ -n "$objects" ] && [ "$objects" = "$(sed -n 's/^OBJECTS *= *//p' "$work/made")" ] ||
    fail "configure.win's objects differ from configure's"
  sed -e "s|@FP_CONTRACT_FLAGS@|$flag|" -e "s|@OBJECTS@|$objects|" "$top/src/Makevars.in" > "$work/expected"
  cmp -s "$work/expected" "$work/pkg/src/Makevars.win" ||
    fail "with a compiler that exits $status on the flag, Makevars.win is not Makevars.in with '$flag'"
  echo "$out" | grep -q "flags for the core: ${flag:-none}" ||
    fail "configure.win reports '$out'"
done

# 3. Placeholders left unfilled, and no R_HOME.
package
printf 'EXTRA = @NOT_FILLED@\n' >> "$work/pkg/src/Makevars.in"
if (cd "$work/pkg" && R_HOME="$home" R_ARCH_BIN=/x64 sh ./configure.win > /dev/null 2>&1); then
  fail "configure.win accepted a placeholder it does not fill"
fi
[ ! -e "$work/pkg/src/Makevars.win" ] || fail "a Makevars.win with a placeholder was left behind"
package
if (cd "$work/pkg" && env -u R_HOME sh ./configure.win > /dev/null 2>&1); then
  fail "configure.win ran without R_HOME"
fi
echo "configure.win: Makevars.win as configure's Makevars; flag probed; placeholders and R_HOME checked"
