# SPDX-License-Identifier: MIT
# A PostgreSQL server of the engines stage's own, sourced by tests/run.sh:
#
#   postgres_start DIR   a fresh cluster in DIR (which must not exist),
#                        listening on a Unix socket in DIR only, no TCP
#                        port; exports TAVISK_PGHOST (the socket's folder),
#                        TAVISK_PGPORT, TAVISK_PGUSER and TAVISK_PGDATABASE
#                        for the tests
#   postgres_stop        stops it and removes DIR; safe to call twice, and
#                        when the start failed half way
#
# The server refuses to run as root, so as root it runs as Debian's
# postgres user, which owns DIR; the tests connect as root through the
# socket, as the cluster's superuser tavisk (trust: the socket's folder is
# the only way in, and only its owner and root may open it).

postgres_dir=
postgres_as=()

postgres_bin() {
  local bin
  bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
  if [ -z "$bin" ] || [ ! -x "$bin/pg_ctl" ]; then
    echo "error: no PostgreSQL server under /usr/lib/postgresql (Debian's postgresql)" >&2
    return 1
  fi
  echo "$bin"
}

postgres_start() {
  local dir=$1 bin
  bin=$(postgres_bin) || return 1
  if [ -e "$dir" ]; then
    echo "error: $dir exists; the server's folder must be new" >&2
    return 1
  fi
  mkdir -p "$dir" && chmod 700 "$dir" || return 1
  postgres_dir=$dir
  postgres_as=()
  if [ "$(id -u)" -eq 0 ]; then
    chown postgres: "$dir" || return 1
    postgres_as=(runuser -u postgres --)
  fi
  "${postgres_as[@]}" "$bin/initdb" -D "$dir/data" -U tavisk -A trust -E UTF8 --locale=C.UTF-8 \
    --no-sync >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; return 1; }
  # fsync off: a test cluster, thrown away at the end.
  "${postgres_as[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
    -o "-c listen_addresses='' -k $dir -p 5432 -c fsync=off -c full_page_writes=off" \
    start >/dev/null || { cat "$dir/server.log" >&2; return 1; }
  export TAVISK_PGHOST=$dir TAVISK_PGPORT=5432 TAVISK_PGUSER=tavisk TAVISK_PGDATABASE=postgres
  echo "PostgreSQL $("$bin/postgres" --version | awk '{ print $3 }') on the socket in $dir" \
       "(as $(if [ "${#postgres_as[@]}" -gt 0 ]; then echo postgres; else id -un; fi))"
}

postgres_stop() {
  local dir=$postgres_dir bin
  [ -n "$dir" ] || return 0
  postgres_dir=
  bin=$(postgres_bin) || return 1
  if [ -f "$dir/data/postmaster.pid" ]; then
    "${postgres_as[@]}" "$bin/pg_ctl" -D "$dir/data" -m fast -w -t 60 stop >/dev/null ||
      "${postgres_as[@]}" "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null
  fi
  rm -rf "$dir"
  unset TAVISK_PGHOST TAVISK_PGPORT TAVISK_PGUSER TAVISK_PGDATABASE
}
