#!/usr/bin/env bash
# zolvi's main job in one command: start a throwaway local instance (a free
# port, a fresh random key, a temporary data directory), then deploy, list,
# redeploy, download, list, sync to a second instance, delete and list the
# example function, and set, list and unset secrets with zolvi; finally deploy
# to an instance that writes a self-hosted stack's functions folder and serve
# the written function with Deno, checking that every step did what it should. Run from anywhere after `make build`;
# zolvi reads bundles itself: only the last step runs the Deno from .deps (`make deps`).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
zolvi="$root/build/zolvi"
instance="$root/build/zolvi-instance"
for binary in "$zolvi" "$instance"; do
  if [ ! -x "$binary" ]; then
    echo "❌ $binary is missing: run 'make build' first" >&2
    exit 1
  fi
done

# The Deno from .deps serves the written function in the last step, with the
# tests' Deno cache; no other step has it on its PATH.
deno="$root/.deps/node_modules/.bin/deno"
if [ ! -x "$deno" ]; then
  echo "❌ Deno is missing: run 'make deps' first" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/zolvi-demo.XXXXXX")
instance_pid=""
# Further processes a step starts (another instance); stopped on every way out.
extra_pids=()
stop_instance() {
  if [ -n "$instance_pid" ]; then
    kill -TERM "$instance_pid" 2>/dev/null || true
    wait "$instance_pid" 2>/dev/null || true
    instance_pid=""
  fi
}
cleanup() {
  stop_instance
  local pid
  for pid in "${extra_pids[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# start_instance NAME KEY DATA [OPTION...]: a zolvi-instance on a free port
# with KEY and the further options, its output in $work/NAME.out and its log
# in $work/NAME.log; sets started_pid, and started_url to the URL it prints as
# its first line.
start_instance() {
  local name=$1 instance_key=$2 data=$3 line
  shift 3
  # Created before the instance starts, so the first read never races its creation.
  : >"$work/$name.out"
  ZOLVI_INSTANCE_KEY="$instance_key" "$instance" --port 0 --data "$data" "$@" \
    >"$work/$name.out" 2>"$work/$name.log" &
  started_pid=$!
  started_url=""
  for _ in $(seq 1 100); do
    if IFS= read -r line <"$work/$name.out" && [ -n "$line" ]; then
      started_url=$line
      return
    fi
    if ! kill -0 "$started_pid" 2>/dev/null; then break; fi
    sleep 0.1
  done
  kill -TERM "$started_pid" 2>/dev/null || true
  echo "❌ zolvi-instance ($name) did not start:" >&2
  cat "$work/$name.log" >&2
  exit 1
}

# The key travels in the environment only, never on a command line (ps shows
# those to every user of the machine).
key=$(od -An -N32 -tx1 /dev/urandom | tr -d ' \n')
start_instance instance "$key" "$work/data"
instance_pid=$started_pid
url=$started_url
echo "🖥️  zolvi-instance listening on $url (data in $work/data)"

export SUPABASE_API_URL="$url"
export SUPABASE_API_KEY="$key"
# The instance is on loopback: a proxy from the environment must not see it.
export NO_PROXY="127.0.0.1,localhost" no_proxy="127.0.0.1,localhost"
cd "$root/examples"

step_number=0
# Values that the shown command line holds as "***" (keys a step has to pass
# as arguments); zolvi still gets them as they are.
step_hidden=()
# step "expected text"... -- zolvi arguments...: runs zolvi, shows everything it
# prints, and fails the demo unless it exits 0 and printed every expected text.
step() {
  local expected=()
  while [ "$1" != "--" ]; do
    expected+=("$1")
    shift
  done
  shift
  step_number=$((step_number + 1))
  local shown="zolvi" arg hidden
  for arg in "$@"; do
    for hidden in "${step_hidden[@]}"; do
      [ "$arg" = "$hidden" ] && arg="***"
    done
    case "$arg" in
      *" "*) shown+=" \"$arg\"" ;;
      *) shown+=" $arg" ;;
    esac
  done
  printf '\n━━━ Step %d: %s\n' "$step_number" "$shown"
  local output status=0
  output=$("$zolvi" "$@" 2>&1) || status=$?
  printf '%s\n' "$output"
  if [ "$status" -ne 0 ]; then
    echo "❌ Demo failed: '$shown' exited with status $status" >&2
    exit 1
  fi
  local text
  for text in "${expected[@]}"; do
    if ! grep -qF -- "$text" <<<"$output"; then
      echo "❌ Demo failed: '$shown' did not print: $text" >&2
      exit 1
    fi
  done
}

# The redeployed function comes back through `zolvi download` as source files,
# each byte for byte the example file that deploy sent (the shared ones come
# back below _shared/).
download_step() {
  local out="$work/download"
  local sent
  sent=$(find supabase/functions/hello-world supabase/functions/_shared -type f \
    \( -name '*.ts' -o -name '*.js' -o -name '*.json' \) | wc -l)
  step "✅ Successfully downloaded $sent file(s):" "📁 Files saved to: $out/hello-world" \
    -- download -s hello-world -o "$out"

  printf '\nFiles written below %s:\n' "$out/hello-world"
  local file name source written=0
  while IFS= read -r file; do
    name=${file#"$out/hello-world/"}
    case "$name" in
      _shared/*) source="supabase/functions/$name" ;;
      *) source="supabase/functions/hello-world/$name" ;;
    esac
    printf '  %s (%s bytes)\n' "$name" "$(stat -c %s "$file")"
    if ! cmp -s "$file" "$source"; then
      echo "❌ Demo failed: $name differs from examples/$source" >&2
      exit 1
    fi
    written=$((written + 1))
  done < <(find "$out/hello-world" -type f | LC_ALL=C sort)
  if [ "$written" -ne "$sent" ]; then
    echo "❌ Demo failed: $written file(s) written, $sent deployed" >&2
    exit 1
  fi
  echo "✅ Every downloaded file equals the example file it was deployed from"
}

# secret_row NAME VALUE: the start of the secret's row in the list's table; the
# NAME column is as wide as the longest name, WEBHOOK_SECRET, plus 3.
secret_row() {
  printf '%-17s%s   ' "$1" "$(printf '%s' "$2" | sha256sum | cut -d' ' -f1)"
}

# Secrets: set from an argument and from examples/secrets.env, list them (the
# instance shows each value's SHA-256 digest, never the value), unset them and
# find none left.
secrets_steps() {
  step "🔐 Setting 3 secret(s):" "   - GREETING" "   - WEBHOOK_SECRET" "   - LOG_LEVEL" \
    "✅ Secrets set successfully!" \
    -- secrets set GREETING=hello --env-file secrets.env
  step "Found 3 secret(s):" "$(secret_row GREETING hello)" "$(secret_row LOG_LEVEL debug)" \
    "$(secret_row WEBHOOK_SECRET "not a real secret")" \
    -- secrets list
  step "🗑️  Deleting 3 secret(s):" "✅ Secrets deleted successfully!" \
    -- secrets unset GREETING WEBHOOK_SECRET LOG_LEVEL
  step "No secrets found" \
    -- secrets list
}

# sync_step: a second zolvi-instance with a key of its own; `zolvi sync --all`
# copies the first instance's functions to it, and `zolvi list` against it
# shows them. zolvi reads the bundles it downloads itself.
sync_step() {
  local target_key target_url
  target_key=$(od -An -N32 -tx1 /dev/urandom | tr -d ' \n')
  start_instance target "$target_key" "$work/target-data"
  extra_pids+=("$started_pid")
  target_url=$started_url
  printf '\n🖥️  second zolvi-instance listening on %s (data in %s)\n' \
    "$target_url" "$work/target-data"
  echo "🔑 sync reads keys only from its flags, so this step passes both throwaway keys on"
  echo "   the command line (shown here as ***); they die with the instances at the end."
  step_hidden=("$key" "$target_key")
  step "🎉 Sync completed!" "Successful: 1" "Failed: 0" \
    -- sync --all --source-key "$key" --source-url "$url" \
    --target-key "$target_key" --target-url "$target_url"
  step_hidden=()
  printf '\n👉 The next list reads the second instance (its URL and key in the environment):\n'
  printf '   the copy kept the name and the JWT setting the function has on the first one.\n'
  SUPABASE_API_URL="$target_url" SUPABASE_API_KEY="$target_key" \
    step "✅ Found 1 function(s):" "Slug:           hello-world" "Name:           Hello World" \
    -- list
}

# serve_with_deno ENTRY: Deno runs ENTRY the way the edge runtime starts a
# function, Deno.serve on a port the system picks (DENO_SERVE_ADDRESS); sets
# deno_url from the line Deno prints once it listens.
serve_with_deno() {
  local entry=$1 line
  : >"$work/deno.log"
  DENO_DIR="${DENO_DIR:-$root/build/deno-cache}" DENO_SERVE_ADDRESS=tcp:127.0.0.1:0 \
    DENO_NO_UPDATE_CHECK=1 NO_COLOR=1 \
    "$deno" run --allow-net --allow-read --allow-env "$entry" >/dev/null 2>"$work/deno.log" &
  extra_pids+=("$!")
  deno_url=""
  for _ in $(seq 1 300); do
    line=$(grep -o 'Listening on http://127\.0\.0\.1:[0-9]*' "$work/deno.log" || true)
    if [ -n "$line" ]; then
      deno_url=${line#Listening on }
      return
    fi
    sleep 0.1
  done
  echo "❌ Demo failed: Deno did not serve $entry:" >&2
  cat "$work/deno.log" >&2
  exit 1
}

# stack_step: a zolvi-instance as the deploy target of a self-hosted stack. It
# writes every deployed function into a functions folder (which already holds
# the stack's router, main/, placed by hand and left alone) and secret values
# into an env file for the runtime's container. zolvi deploys to it like to
# any instance; Deno then serves the written function and answers over HTTP.
stack_step() {
  local stack_key functions="$work/functions" env_file="$work/functions.env" answer
  stack_key=$(od -An -N32 -tx1 /dev/urandom | tr -d ' \n')
  mkdir -p "$functions/main"
  printf '// the stack'"'"'s router, placed by hand\n' >"$functions/main/index.ts"
  start_instance stack "$stack_key" "$work/stack-data" \
    --functions-dir "$functions" --secrets-env-file "$env_file"
  extra_pids+=("$started_pid")
  printf '\n🖥️  zolvi-instance for a self-hosted stack listening on %s\n' "$started_url"
  printf '   functions folder %s, secrets file %s\n' "$functions" "$env_file"
  SUPABASE_API_URL="$started_url" SUPABASE_API_KEY="$stack_key" \
    step "✅ Deploy successful!" "Response status code: 201" \
    -- deploy hello-world --name "Hello World"
  SUPABASE_API_URL="$started_url" SUPABASE_API_KEY="$stack_key" \
    step "✅ Secrets set successfully!" \
    -- secrets set --env-file secrets.env

  printf '\nFiles in the functions folder (main/ was there before):\n'
  (cd "$functions" && find . -path ./.zolvi-instance -prune -o -type f -print | LC_ALL=C sort |
    sed 's|^\./|  |')
  printf 'Names in the secrets file (mode %s): %s\n' "$(stat -c %a "$env_file")" \
    "$(cut -d= -f1 "$env_file" | tr '\n' ' ')"
  if ! cmp -s "$functions/hello-world/index.ts" supabase/functions/hello-world/index.ts ||
    ! cmp -s "$functions/_shared/cors.ts" supabase/functions/_shared/cors.ts; then
    echo "❌ Demo failed: the functions folder does not hold the deployed files" >&2
    exit 1
  fi

  serve_with_deno "$functions/hello-world/index.ts"
  printf '\n━━━ Step %d: Deno serves %s; curl %s/?name=Ada\n' "$((step_number + 1))" \
    "functions/hello-world/index.ts" "$deno_url"
  step_number=$((step_number + 1))
  answer=$(curl -sS --max-time 30 "$deno_url/?name=Ada")
  printf '%s\n' "$answer"
  if [ "$answer" != '{"message":"Hello, Ada!"}' ]; then
    echo "❌ Demo failed: the deployed function answered: $answer" >&2
    exit 1
  fi
  echo "✅ The function zolvi deployed answers over HTTP from the functions folder"
  printf '\n━━━ What the stack'"'"'s zolvi-instance logged\n'
  cat "$work/stack.log"
}

step "✅ Deploy successful!" "Response status code: 201" '"version": 1' \
  -- deploy hello-world
step "✅ Found 1 function(s):" "Slug:           hello-world" "Version:        1" \
  -- list
step "✅ Deploy successful!" "Response status code: 200" '"version": 2' \
  -- deploy hello-world --name "Hello World"
download_step
step "✅ Found 1 function(s):" "Name:           Hello World" "Version:        2" \
  -- list
sync_step
step "✅ Delete successful!" \
  -- delete -s hello-world
step "📭 No functions found" \
  -- list
secrets_steps
stack_step

stop_instance
printf '\n━━━ What zolvi-instance logged\n'
cat "$work/instance.log"
printf '\n🎉 Demo complete: every step did what it should.\n'
