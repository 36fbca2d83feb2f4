# The rules of .ci/readme-blocks, one set for each block of README.md, and the
# helpers they share; the runner reads this file (it is not run on its own). For
# each NAME:
#
#   check_NAME   (required) runs after the block, with the file of the block's output
#                as $1, and says what is wrong (status 0: all is well)
#   before_NAME  (optional) readies the machine as the README assumes it
#   text_NAME    (optional) prints what is run instead of the block's text ($1)
#   static_NAME  (optional) replaces running the block by checks of its text ($1)
#   fresh_NAME   (optional) the block runs again as written in fresh Debian roots,
#                as root and as a sysop with sudo; this checks each ($1 the root's
#                directory, $2 who ran it, $3 the checkout's copy in the root)
#
# The rules run inside the runner's sandbox, in the directory the block left the
# shell in, with these of the runner's variables: $pass and $runner ("sysop" or
# "root": whose run this is and who ran the block), $xinetd_tree (Debian's xinetd
# package, unpacked) and README_BLOCKS_XINETD (its binary, or empty).
#
# The benchmark block runs as its smoke run (--quick; the full run takes minutes),
# and the fuzz block, an hour of fuzzing, is covered by .ci/run's fuzz stage: its
# text is checked.
# shellcheck shell=bash disable=SC2317,SC2154  # called by name; the runner's variables

# ---------------------------------------------------------------------------
# What the checks compare with.

# The reply to "sysop" from examples/finger/sysop.USR, with the date and time and
# the uptime as placeholders (see normalized), for a caller HOST (ADDRESS). The
# sandbox has no utmp, so "who" adds nothing after the last line.
sysop_reply() {
  printf 'Login: sysop%26sBoard: OrvexBBS Sample Board\n' ''
  printf 'Asked at <time> by %s (%s)\n' "$1" "$2"
  printf '%s\n' 'Machine up <uptime>' \
    '~xThis line begins with a lower-case x, so it is sent as it stands.' \
    'Plan:' '  Keep the board running and the bulletins fresh every hour.' \
    'Who is on the machine right now:'
}

ctime_re='(Mon|Tue|Wed|Thu|Fri|Sat|Sun) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 1-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}'

# FILE with the times and uptimes as placeholders and without the servers' console
# lines (they hold ANSI codes, and share the block's output with the replies).
normalized() {
  grep -av $'\e' "$1" |
    sed -E "s/$ctime_re/<time>/g; s/^Machine up [0-9]+ Days? [0-9]+:[0-9]{2}\$/Machine up <uptime>/"
}

# Whether the output FILE holds the reply to "sysop" for HOST (ADDRESS) COUNT times.
has_sysop_reply() {
  local file=$1 host=$2 address=$3 count=${4:-1} text expected found=0
  text=$'\n'$(normalized "$file")$'\n'
  expected=$'\n'$(sysop_reply "$host" "$address")$'\n'   # whole lines
  while [[ $text == *"$expected"* ]]; do
    found=$((found + 1)); text=$'\n'${text#*"$expected"}
  done
  [ "$found" = "$count" ] && return 0
  echo "check: expected the reply to sysop for $host ($address) $count time(s), found it $found time(s); expected:"
  printf '%s\n' "$expected"
  return 1
}

# Whether the query log FILE holds exactly COUNT lines of queries for NAME from
# localhost (127.0.0.1).
log_has() {
  local file=$1 name=$2 count=$3 n
  n=$(grep -Ecx "$ctime_re localhost \\(127\\.0\\.0\\.1\\) $name" "$file" || true)
  [ "$n" = "$count" ] && return 0
  echo "check: $file has $n query line(s) for $name, expected $count:"; cat "$file"
  return 1
}

expect() { "$@" || { echo "check failed: $*"; return 1; }; }

logrotate_accepts() {
  local out
  out=$(logrotate -d /etc/logrotate.d/tapperd 2>&1) || { echo "$out"; return 1; }
  if grep -qi 'error' <<<"$out"; then echo "$out"; return 1; fi
  grep -q 'rotating pattern: /var/log/tapperd/queries.log' <<<"$out" ||
    { echo "$out"; echo "check: logrotate did not read the tapperd log's rule"; return 1; }
}

# Waits until nothing listens on PORT (a service stopped by the runner).
port_free() {
  local n=0
  while [ -n "$(ss -Hltn "( sport = :$1 )")" ]; do
    ((++n < 200)) || { echo "port $1 is still in use"; return 1; }
    sleep 0.05
  done
}
stop_pidfile() {
  local pid
  pid=$(cat "$1" 2>/dev/null) || return 0
  kill "$pid" 2>/dev/null || true
  while kill -0 "$pid" 2>/dev/null; do sleep 0.05; done
}

# ---------------------------------------------------------------------------
# The rules, in the README's order.

# first-two: the build and demo line runs for real; the second line, tests/run,
# is what .ci/run ran just before this script (and this script assumes build/
# from it), so it is checked to be exactly that and not run again.
text_first-two() {
  local second
  second=$(sed -n 2p "$1")
  [[ $second =~ ^tests/run[[:space:]]+#.*$ ]] || { echo "expected the second line to be tests/run, got: $second" >&2; return 1; }
  [ "$(wc -l <"$1")" = 2 ] || { echo "expected two lines" >&2; return 1; }
  sed -n 1p "$1"
}
check_first-two() {
  local n
  n=$(find build/demo -maxdepth 1 -name '*.TXT' | wc -l)
  expect [ "$n" = 15 ] && expect [ -x build/orvstats ] && expect [ -x build/tapperd ] &&
    expect [ -x build/tapperdi ] && expect [ -x build/orvview ]
}

# debian: the block installs Debian's build tools and the kit's build
# dependencies, builds the packages and installs them; the sandbox has no network
# to fetch them, so here its text is read (the package names carry the project
# version), and it runs as written in fresh roots (fresh_debian): both packages
# of the project's version are installed afterwards, and the two .deb files lie in
# the directory above the checkout. (.ci/packages uses the packages themselves.)
static_debian() {
  local v
  v=$(sed -n '/^project/s/.* VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
  expect grep -q "\.\./orvex-stats_${v}_amd64\.deb \.\./orvex-finger_${v}_amd64\.deb" "$1"
}
check_debian() { :; }
fresh_debian() {
  local r=$1 who=$2 kit=$3 v p
  v=$(sed -n '/^project/s/.* VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
  for p in orvex-stats orvex-finger; do
    expect [ "$(in_root "$r" "dpkg-query -W -f '\${Status} \${Version}' $p")" = "install ok installed $v" ] || return 1
    expect [ -f "$r${kit%/*}/${p}_${v}_amd64.deb" ] || return 1
    expect [ "$(in_root "$r" "stat -c %U ${kit%/*}/${p}_${v}_amd64.deb")" = "$who" ] || return 1
  done
  echo "orvex-stats and orvex-finger $v installed, built as $who"
}

# orvstats-run: the fifteen bulletins in /srv/bbs, the same as the demo's, in the
# directory of the one who ran the block.
check_orvstats-run() {
  local f n=0
  expect [ "$(stat -c %U /srv/bbs)" = "$runner" ] || return 1
  for f in build/demo/*.TXT; do
    cmp "$f" "/srv/bbs/${f##*/}" || return 1
    n=$((n + 1))
  done
  expect [ "$n" = 15 ] && expect [ "$(find /srv/bbs -maxdepth 1 -name '*.TXT' | wc -l)" = 15 ]
}

# orvview: text on the terminal (code page 437 as UTF-8), and the two web pages.
check_orvview() {
  local out=$1
  expect grep -q '───' "$out" && expect grep -q '■' "$out" &&
    expect [ "$(grep -c '01..10 : ' "$out")" = 2 ] &&   # CLBD.TXT alone, then with the rest
    expect grep -q '^<!DOCTYPE html>' clbd.html && expect grep -q '</html>' clbd.html &&
    expect grep -q '^<!DOCTYPE html>' bulletins.html &&
    expect grep -qF "<title>The Night Owl's Roost</title>" bulletins.html &&
    # a section for each bulletin, in the order the shell lists them
    expect cmp -s <(grep -o '<h2>[^<]*</h2>' bulletins.html) \
                  <(printf '<h2>%s</h2>\n' build/demo/*.TXT)
}

# tapperd: the reply to sysop through /dev/tcp, and two query log lines.
check_tapperd() {
  has_sysop_reply "$1" localhost 127.0.0.1 && log_has /tmp/finger.log sysop 1 &&
    log_has /tmp/finger.log Quit 1 && expect grep -q '^Finger server shutting down at <time>\.  Goodbye\.$' <(normalized "$1")
}

# tapperd-finger: the finger client's two queries (the second one "/W sysop")
# get the same reply; the server ends; the namespace is gone. (The server runs as
# root: in the sysop's run it could not append to the sysop's /tmp/finger.log of
# the block before, as Debian's fs.protected_regular keeps root from opening other
# users' files in /tmp, so it has a log of its own.)
check_tapperd-finger() {
  has_sysop_reply "$1" localhost 127.0.0.1 2 && log_has /tmp/fingertest.log sysop 2 &&
    log_has /tmp/fingertest.log Quit 1 && expect [ -z "$(ip netns list)" ]
}

# install: what the README's table lists, under both prefixes.
installed_files() {
  local p=$1 f
  for f in bin/orvstats bin/orvview sbin/tapperd sbin/tapperdi; do expect [ -x "$p/$f" ] || return 1; done
  for f in share/man/man1/orvstats.1 share/man/man1/orvview.1 share/man/man8/tapperd.8 \
           share/man/man8/tapperdi.8 \
           share/doc/orvex_sysop_kit/README.md share/doc/orvex_sysop_kit/CHANGELOG.md \
           share/doc/orvex_sysop_kit/LICENSE share/doc/orvex_sysop_kit/examples/bbs/users. \
           share/doc/orvex_sysop_kit/examples/finger/sysop.USR \
           lib/systemd/system/tapperdi.socket lib/systemd/system/tapperdi@.service \
           lib/systemd/system/tapperd.service; do
    expect [ -f "$p/$f" ] || return 1
  done
  for f in inetd.conf xinetd.tapperdi tapperdi.socket tapperdi@.service tapperd.service \
           logrotate.tapperd orvstats-nightly.service orvstats-nightly.timer; do
    expect [ -f "$p/share/doc/orvex_sysop_kit/contrib/$f" ] || return 1
  done
  # The contrib files name the programs of this prefix.
  expect grep -q "	$p/sbin/tapperdi	" "$p/share/doc/orvex_sysop_kit/contrib/inetd.conf" &&
    expect grep -q "^ExecStart=$p/bin/orvstats " "$p/share/doc/orvex_sysop_kit/contrib/orvstats-nightly.service"
}
check_install() { installed_files /usr/local && installed_files "$HOME/.local"; }

# The deployments leave Quit.USR out: under inetd, xinetd and systemd "Quit" is a
# name like any other, and its file would say the server is shutting down.
no_quit_file() {
  expect [ "$(ls /var/lib/tapperd)" = "$(printf '%s\n' System.USR sysop.USR unknown.usr)" ]
}

# inetd: in the sysop's run Debian's openbsd-inetd already runs with the
# machine's inetd.conf (its pid file in /run), as a Debian machine would have it
# after installing the package, and the block makes it reread its lines; in root's
# run none runs, and the block starts it. Either way it runs afterwards, and the
# block shows it listening on port 79.
before_inetd() {
  [ "$pass" = sysop ] || return 0
  /usr/sbin/inetd
  local n=0
  until [ -s /run/inetd.pid ]; do ((++n < 100)) || { echo "inetd did not start"; return 1; }; sleep 0.05; done
}
check_inetd() {
  has_sysop_reply "$1" localhost 127.0.0.1 && log_has /var/log/tapperd/queries.log sysop 1 &&
    expect [ "$(stat -c %U /var/log/tapperd/queries.log)" = nobody ] && logrotate_accepts &&
    expect kill -0 "$(cat /run/inetd.pid)" && expect grep -q ':79 .*users:(("inetd"' "$1" &&
    no_quit_file
}

# xinetd: inetd stops (one finger service at a time); xinetd's package files are
# in place and it runs, as on a Debian machine with xinetd instead of openbsd-inetd.
before_xinetd() {
  stop_pidfile /run/inetd.pid && port_free 79 || return 1
  [ -x "${README_BLOCKS_XINETD:-}" ] || { echo "xinetd could not be fetched (apt-get download xinetd)"; return 1; }
  cp -r "$xinetd_tree/etc/xinetd.conf" "$xinetd_tree/etc/xinetd.d" /etc/
  "$README_BLOCKS_XINETD" -stayalive -pidfile /run/xinetd.pid
}
check_xinetd() {
  has_sysop_reply "$1" localhost 127.0.0.1 && log_has /var/log/tapperd/queries.log sysop 2 &&
    no_quit_file
}

# systemd: xinetd stops; the socket's servers run as systemd's dynamic user and
# write the journal in plain lines.
before_systemd() { stop_pidfile /run/xinetd.pid && port_free 79; }
check_systemd() {
  local journal=/run/readme-standin/journal/tapperdi@.service
  has_sysop_reply "$1" localhost 127.0.0.1 && log_has /var/log/tapperd/queries.log sysop 3 &&
    expect [ "$(stat -c %u /var/log/tapperd)" = 61184 ] &&
    expect [ "$(stat -c %u /var/log/tapperd/queries.log)" = 61184 ] &&
    expect [ -s "$journal" ] && expect cmp -s "$journal" <(grep -av $'\e' "$journal") &&
    expect grep -qx '<[0-7]>.USR path is \[/var/lib/tapperd\]' "$journal" &&
    # What journalctl shows, after the reply: the journal's lines, their priorities taken off.
    expect cmp -s <(sed 's/^<[0-7]>//' "$journal") <(sed '1,/^Who is on the machine right now:$/d' "$1") &&
    logrotate_accepts && no_quit_file
}

# socket-activate: tapperdi by hand on a test port, no query log (-Unknown-).
check_socket-activate() { has_sysop_reply "$1" -Unknown- 127.0.0.1; }

# nightly: the service ran as the one who ran the block, in /srv/bbs: bulletins
# and web copies.
check_nightly() {
  local f journal=/run/readme-standin/journal/orvstats-nightly.service n=0
  for f in /srv/bbs/*.TXT; do
    f=${f##*/}
    expect grep -q '^<!DOCTYPE html>' "/srv/bbs/www/${f%.TXT}.html" || return 1
    expect [ "$(stat -c %U "/srv/bbs/www/${f%.TXT}.html")" = "$runner" ] || return 1
    n=$((n + 1))
  done
  expect [ "$n" = 15 ] && expect [ "$(ls /srv/bbs/www | wc -l)" = 15 ] &&
    expect [ -s "$journal" ] && expect cmp -s "$journal" <(grep -av $'\e' "$journal") &&
    expect grep -q 'CLBD.html' "$1"
}

# bench: the block as written measures for about ten minutes; its smoke run
# (--quick, which the block's comment names) builds the Release tree and runs every
# benchmark in about 30 seconds (measured on the shared 15-core machine, from a
# fresh checkout), so that is what runs here. Its figures are noise (the goals may
# be missed); the check is that every goal got a figure.
text_bench() {
  [[ $(grep -c . "$1") == 1 && $(head -n1 "$1") =~ ^bench/run-benchmarks[[:space:]]+#.*--quick ]] ||
    { echo "expected one line: bench/run-benchmarks, with a comment naming --quick" >&2; return 1; }
  echo 'bench/run-benchmarks --quick'
}
check_bench() {
  local goals
  goals=$(sed -n '/^== goals/,$p' "$1" | grep -Ec '  [0-9]+\.[0-9]+  \(goal (<=|>=) [0-9.]+\)  (met|MISSED)$' || true)
  expect [ "$goals" -ge 6 ]
}

# fuzz: the block's runs take an hour; .ci/run's fuzz stage runs the same script
# (fuzz/run-fuzz --seconds 20) on every target. Here each line is checked to call
# fuzz/run-fuzz with options it knows and targets fuzz/CMakeLists.txt makes.
static_fuzz() {
  local line word words
  while IFS= read -r line; do
    [ -n "$line" ] || continue
    line=${line%%#*}
    read -ra words <<<"$line"
    set -- "${words[@]}"
    expect [ "$1" = fuzz/run-fuzz ] || return 1
    shift
    while [ $# -gt 0 ]; do
      case $1 in
        --seconds|--jobs) expect grep -qx '[0-9][0-9]*' <<<"$2" || return 1; shift 2 ;;
        --out|--build) shift 2 ;;
        -*) echo "fuzz/run-fuzz has no option $1"; return 1 ;;
        *) word=$1; shift
           expect grep -Eq "^orvex_fuzz_target\\($word " fuzz/CMakeLists.txt || return 1 ;;
      esac
    done
  done <"$1"
}
check_fuzz() { :; }
