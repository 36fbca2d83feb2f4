# The fresh Debian roots of .ci/packages and .ci/readme-blocks, read by both (not run
# on its own). The caller sets `work` (a directory of its own, removed when it ends)
# and defines fail MESSAGE (which ends the run); then roots_lock takes the cache for
# this run.
#
# The minimal roots are cached as tarballs in /var/cache/orvex-packages
# (ORVEX_PACKAGES_CACHE), named after what made them (the recipe, debootstrap's
# version, the mirror), and so are the Debian packages the roots fetch. The mirror
# is the machine's own bookworm source (or ORVEX_DEBIAN_MIRROR). No init runs in a
# root (none may be booted on this machine).
# shellcheck shell=bash

suite=bookworm
cache=${ORVEX_PACKAGES_CACHE:-/var/cache/orvex-packages}

# One run at a time uses the cache (apt locks its package cache, which the roots
# share): waits for another run's end.
roots_lock() {
  mkdir -p "$cache/archives/partial"
  exec 9>"$cache/lock"
  flock -n 9 || { echo "waiting for another run to finish with $cache"; flock -w 1800 9; }
}

mirror() {
  if [ -n "${ORVEX_DEBIAN_MIRROR:-}" ]; then echo "$ORVEX_DEBIAN_MIRROR"; return; fi
  # deb822 sources first (a paragraph a source), then one-line ones: the first
  # that carries the suite.
  { cat /etc/apt/sources.list.d/*.sources 2>/dev/null || true; } |
      awk -v suite="$suite" 'BEGIN { RS = "" } {
        uri = ""; ok = 0
        n = split($0, line, "\n")
        for (i = 1; i <= n; ++i) {
          if (line[i] ~ /^URIs:/) { split(line[i], w, /[ \t]+/); uri = w[2] }
          if (line[i] ~ /^Suites:/ && (" " line[i] " ") ~ (" " suite " ")) ok = 1
        }
        if (ok && uri != "") print uri
      }' >"$work/mirrors"
  { cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null || true; } |
    awk -v suite="$suite" '$1 == "deb" && $3 == suite { print $2 }' >>"$work/mirrors"
  awk 'NR == 1 { print } END { exit NR == 0 }' "$work/mirrors" ||
    fail "no $suite mirror in the machine's apt sources (set ORVEX_DEBIAN_MIRROR)"
}

# in_root [--net] DIR COMMAND: runs the shell command line inside the root DIR,
# as root, in private mount and pid namespaces: /proc, pseudo-terminals of its
# own, a fresh /run, the package
# cache on /var/cache/apt/archives and the directory $mnt (when set) on /mnt. With
# --net, in a private network of its own too, with only the loopback up. Every
# process the command leaves behind ends with it.
in_root() {
  local net=()
  [ "$1" = --net ] && { net=(--net); shift; }
  unshare --mount --pid --fork --kill-child "${net[@]}" /bin/bash -c '
    set -e
    dir=$1 archives=$2 mnt=$3 net=$4; shift 4
    [ -z "$net" ] || ip link set lo up
    mount -t proc proc "$dir/proc"
    mount -t devpts -o newinstance,ptmxmode=0666 devpts "$dir/dev/pts"
    mount --bind "$dir/dev/pts/ptmx" "$dir/dev/ptmx"
    mount -t tmpfs -o mode=755 tmpfs "$dir/run"
    mount --bind "$archives" "$dir/var/cache/apt/archives"
    [ -z "$mnt" ] || mount --bind "$mnt" "$dir/mnt"
    exec chroot "$dir" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
      LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive /bin/bash -e -o pipefail -c "$1"
  ' in_root "$1" "$cache/archives" "${mnt:-}" "${net[*]}" "$2"
}

# The transcript form of in_root: the command, then its output.
root_do() {
  local net=()
  [ "$1" = --net ] && { net=(--net); shift; }
  printf '\nroot# %s\n' "$2"
  in_root "${net[@]}" "$1" "$2" 2>&1
}

# The minimal root of $suite, as debootstrap makes it, with the finger client and
# netbase (the services table the client looks "finger" up in), a host table
# naming the loopback (every installed Debian system has both), package scripts
# kept from starting services, and apt's lists. Prints the tarball.
base_tarball() {
  local mirror key tarball dir
  mirror=$(mirror)
  key=$(printf '%s\n' "base 3" "$suite" minbase finger,netbase "$mirror" \
          "$(dpkg-query -W -f '${Version}' debootstrap)" | sha256sum | cut -c1-16)
  tarball=$cache/base-$suite-$key.tar.gz
  if [ ! -s "$tarball" ]; then
    echo "making the minimal root (debootstrap --variant=minbase $suite) for $tarball" >&2
    dir=$work/make-base
    debootstrap --variant=minbase --include=finger,netbase "$suite" "$dir" "$mirror" >"$work/debootstrap.log" 2>&1 ||
      { cat "$work/debootstrap.log" >&2; fail "debootstrap"; }
    printf '127.0.0.1\tlocalhost\n::1\t\tlocalhost ip6-localhost ip6-loopback\n' >"$dir/etc/hosts"
    printf '#!/bin/sh\n# No service starts in this root.\nexit 101\n' >"$dir/usr/sbin/policy-rc.d"
    chmod 755 "$dir/usr/sbin/policy-rc.d"
    # The package cache is the host's directory, written as root; dpkg's output
    # is a log, not a terminal's progress.
    printf 'APT::Sandbox::User "root";\nAcquire::Retries "3";\nDpkg::Use-Pty "0";\n' \
      >"$dir/etc/apt/apt.conf.d/99orvex-root"
    in_root "$dir" 'apt-get update -qq' >&2
    tar -C "$dir" -czf "$tarball.new" . && mv "$tarball.new" "$tarball"
    rm -rf --one-file-system "$dir"
    forget_old base "$tarball"
  fi
  echo "$tarball"
}

# forget_old KIND TARBALL: the cache keeps the roots of other recipes for a week.
forget_old() {
  find "$cache" -maxdepth 1 -name "$1-*.tar.gz" ! -name "${2##*/}" -mtime +7 -delete
}

# copy_tree SOURCE DEST: the tree as git sees it (tracked files and new ones not
# ignored, as they are now; no build directories) copied into DEST.
copy_tree() {
  mkdir -p "$2"
  (cd "$1" && git ls-files -z --cached --others --exclude-standard |
     while IFS= read -r -d '' f; do
       if [ -e "$f" ] || [ -L "$f" ]; then cp --parents -a -- "$f" "$2/"; fi
     done)
}
