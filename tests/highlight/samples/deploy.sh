#!/usr/bin/env bash
# Builds the site, uploads it to the staging or production host and keeps the last releases.
set -euo pipefail
IFS=$'\n\t'

readonly SCRIPT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
readonly KEEP_RELEASES=${KEEP_RELEASES:-5}
TARGET="staging"
DRY_RUN=0
VERBOSE=false
declare -A HOSTS=(
  [staging]="deploy@staging.example.org"
  [production]="deploy@www.example.org"
)

log() {
  local level=$1; shift
  printf '%s [%s] %s\n' "$(date -u +%H:%M:%S)" "$level" "$*" >&2
}

die() {
  log ERROR "$@"
  exit 1
}

usage() {
  cat <<USAGE
Usage: ${0##*/} [-t staging|production] [-n] [-v] [--] [extra rsync args...]
  -t TARGET   where to deploy (default: $TARGET)
  -n          dry run: show what would change
  -v          verbose output
USAGE
}

while getopts ":t:nvh" opt; do
  case "$opt" in
    t) TARGET=$OPTARG ;;
    n) DRY_RUN=1 ;;
    v) VERBOSE=true ;;
    h) usage; exit 0 ;;
    \?) die "unknown option -$OPTARG" ;;
    :) die "option -$OPTARG needs a value" ;;
  esac
done
shift $((OPTIND - 1))

[[ -n "${HOSTS[$TARGET]:-}" ]] || die "unknown target '$TARGET'"
HOST=${HOSTS[$TARGET]}

require() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || die "missing tool: $tool"
  done
}
require git rsync ssh

if [[ $TARGET == production ]]; then
  branch=$(git rev-parse --abbrev-ref HEAD)
  if [ "$branch" != "main" ]; then
    die "production deploys only from main (on $branch)"
  fi
  if ! git diff --quiet || ! git diff --cached --quiet; then
    die "working tree has uncommitted changes"
  fi
fi

release="$(date -u +%Y%m%d%H%M%S)-$(git rev-parse --short HEAD)"
build_dir=$(mktemp -d "${TMPDIR:-/tmp}/site.XXXXXX")
trap 'rm -rf -- "$build_dir"' EXIT INT TERM

log INFO "building release $release for $TARGET"
if $VERBOSE; then
  make -C "$SCRIPT_DIR/.." build OUTPUT="$build_dir"
else
  make -C "$SCRIPT_DIR/.." build OUTPUT="$build_dir" >/dev/null
fi

count=$(find "$build_dir" -type f | wc -l)
(( count > 0 )) || die "build produced no files"
log INFO "built $count files ($(du -sh "$build_dir" | cut -f1))"

rsync_args=(-az --delete --checksum --exclude '.DS_Store')
(( DRY_RUN )) && rsync_args+=(--dry-run --itemize-changes)
rsync_args+=("$@")

remote_dir="/srv/site/releases/$release"
ssh "$HOST" -- mkdir -p "$remote_dir"
rsync "${rsync_args[@]}" "$build_dir/" "$HOST:$remote_dir/"

if (( DRY_RUN )); then
  log INFO "dry run: not switching the current release"
  ssh "$HOST" -- rm -rf "$remote_dir"
  exit 0
fi

ssh "$HOST" bash -s -- "$release" "$KEEP_RELEASES" <<'REMOTE'
set -euo pipefail
release=$1
keep=$2
cd /srv/site
ln -sfn "releases/$release" current.tmp
mv -T current.tmp current
ls -1dt releases/* | tail -n +"$((keep + 1))" | xargs -r rm -rf
REMOTE

for url in "https://${HOST#*@}/" "https://${HOST#*@}/sitemap.xml"; do
  status=$(curl -fsS -o /dev/null -w '%{http_code}' "$url" || echo 000)
  case $status in
    2??) log INFO "ok $status $url" ;;
    *) log WARN "unexpected $status for $url" ;;
  esac
done

elapsed=$SECONDS
printf -v summary '%s deployed to %s in %ds' "$release" "$TARGET" "$elapsed"
log INFO "$summary"
echo "${summary^^}" | tr -s ' ' > "$build_dir/summary.txt"
files=( "$build_dir"/*.html )
echo "${#files[@]} pages; first: ${files[0]##*/}; ext: ${files[0]%.*}"
until [[ -z ${pending:-} ]]; do pending=""; done
select choice in yes no; do break; done </dev/null || true
function cleanup_old { local n=${1:-3}; echo $(( n * 2 )); }
cleanup_old 4 && echo `date` | sed -e 's/ /_/g'
