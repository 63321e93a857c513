# The baseline of the list benchmark: the same lines `zolvi list` prints after
# its count line, from the raw list answer (run with jq -r).
def separator: "━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━";
def text: . // "";
def flag: if . == true then "true" else "false" end;

"✅ Found \(length) function(s):\n",
(to_entries[] | (.key + 1) as $number | .value |
  "\(separator)\nFunction #\($number)\n\(separator)\n"
  + "  ID:             \(.id | text)\n"
  + "  Slug:           \(.slug | text)\n"
  + "  Name:           \(.name | text)\n"
  + "  Status:         \(.status | text)\n"
  + "  Version:        \(.version // 0)\n"
  + "  Entrypoint:     \(.entrypoint_path | text)\n"
  + "  Verify JWT:     \(.verify_jwt | flag)\n"
  + "  Import Map:     \(.import_map | flag)\n"
  + (if (.import_map_path | text) != "" then "  Import Map Path: \(.import_map_path)\n" else "" end))
