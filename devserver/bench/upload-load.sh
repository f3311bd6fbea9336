#!/usr/bin/env bash
# Load check of the stand-in: N small files uploaded with upload_chunk by P
# curl processes (each keeps one connection alive), next to the same number of
# requests with the same bodies to a path that does no work; then one large
# file in chunks over one connection, next to the same chunks to that path.
# Prints the rates and their ratios. Loopback only; stops by itself.
#   devserver/bench/upload-load.sh [BUILD_DIR] [FILES] [PARALLEL] [LARGE_MB]
set -euo pipefail
build=${1:-build}
files=${2:-10000}
parallel=${3:-8}
large_mb=${4:-1024}
chunk_mb=8
work=$(mktemp -d)
trap 'kill $server 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT

password=$(head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n')
echo "$password" | "$build/devserver/devserver" add-account --data "$work/data" --user load --password-stdin \
  --quota $((64 << 30)) > /dev/null
"$build/devserver/devserver" --data "$work/data" --port 0 --make-test-ca "$work/ca" > "$work/out" 2>&1 &
server=$!
for _ in $(seq 100); do grep -q "listening on" "$work/out" && break; sleep 0.1; done
base=$(sed -n 's/^listening on //p' "$work/out")/
ca="$work/ca/ca.pem"
token=$(curl -s --cacert "$ca" --data-urlencode "username=load" --data-urlencode "password=$password" \
  "${base}api/1/client_account_info" | sed 's/.*"authentication_token":"\([^"]*\)".*/\1/')

head -c 4096 /dev/urandom > "$work/small"
# One curl config per process: every request a POST of the small body, over one connection.
make_config() { # $1 process, $2 path template (%s: file number)
  local p=$1 template=$2 config="$work/config-$1"
  : > "$config"
  for ((i = p; i < files; i += parallel)); do
    printf 'next\ncacert = "%s"\nurl = "%s"\ndata-binary = "@%s"\nheader = "Content-Type: application/octet-stream"\noutput = "/dev/null"\n' \
      "$ca" "$(printf "$template" "$i")" "$work/small" >> "$config"
  done
  echo "$config"
}
run_parallel() { # $1 template; prints seconds
  local configs=() start end
  for ((p = 0; p < parallel; p++)); do configs+=("$(make_config "$p" "$1")"); done
  start=$(date +%s.%N)
  for config in "${configs[@]}"; do curl -s --cacert "$ca" -K "$config" & done
  wait
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
upload="${base}api/2/qss/upload_chunk?auth_token=$token&filepath=/load/f%s&offset=0&eof=true&data_type=raw/plain&resumable=false&gzipped=false&mtime=1700000000.000000"
trivial="${base}__none/%s"
t_trivial=$(run_parallel "$trivial")
t_upload=$(run_parallel "$upload")
stored=$(curl -s --cacert "$ca" --data "auth_token=$token&filepath=/load/f$((files - 1))" "${base}api/1/qss/file_exists")
echo "$stored" | grep -q '"size":4096' || { echo "upload check failed: $stored"; exit 1; }
printf 'small files: %d x 4 KB, %d connections\n' "$files" "$parallel"
printf '  upload_chunk  %8.0f files/s\n' "$(echo "$files / $t_upload" | bc -l)"
printf '  no-work path  %8.0f requests/s\n' "$(echo "$files / $t_trivial" | bc -l)"
printf '  ratio         %8.2f\n' "$(echo "$t_trivial / $t_upload" | bc -l)"

head -c $((chunk_mb << 20)) /dev/urandom > "$work/chunk"
chunks=$(( large_mb / chunk_mb ))
large_config() { # $1 template with %s offset and %s eof
  local config="$work/large-$2"
  : > "$config"
  for ((c = 0; c < chunks; c++)); do
    eof=false; ((c == chunks - 1)) && eof=true
    printf 'next\ncacert = "%s"\nurl = "%s"\ndata-binary = "@%s"\nheader = "Content-Type: application/octet-stream"\noutput = "/dev/null"\n' \
      "$ca" "$(printf "$1" $((c * (chunk_mb << 20))) "$eof")" "$work/chunk" >> "$config"
  done
  echo "$config"
}
timed() { local start end; start=$(date +%s.%N); curl -s --cacert "$ca" -K "$1"; end=$(date +%s.%N); echo "$end - $start" | bc -l; }
t_large_trivial=$(timed "$(large_config "${base}__none/%s/%s" trivial)")
t_large=$(timed "$(large_config "${base}api/2/qss/upload_chunk?auth_token=$token&filepath=/load/large&offset=%s&eof=%s&gzipped=false" upload)")
stored=$(curl -s --cacert "$ca" --data "auth_token=$token&filepath=/load/large" "${base}api/1/qss/file_exists")
echo "$stored" | grep -q "\"size\":$((chunks * (chunk_mb << 20)))" || { echo "large upload check failed: $stored"; exit 1; }
printf 'large file: %d MB in %d MB chunks, one connection\n' "$((chunks * chunk_mb))" "$chunk_mb"
printf '  upload_chunk  %8.0f MB/s\n' "$(echo "$chunks * $chunk_mb / $t_large" | bc -l)"
printf '  no-work path  %8.0f MB/s\n' "$(echo "$chunks * $chunk_mb / $t_large_trivial" | bc -l)"
printf '  ratio         %8.2f\n' "$(echo "$t_large_trivial / $t_large" | bc -l)"
