# Reads a valgrind memcheck log and prints one line per error or loss
# record: its kind, a tab, then "project" when a frame of its stack lies in
# a plug-in (a file in the directory `mexdir`, or one of the project's
# sources named with its full path, as valgrind --fullpath-after= prints it
# when the plug-ins carry debug information) and "other" otherwise. The
# sources' folders come from sources.list (scripts/plugins.sh folders), as
# alternatives: "numeric|filter|host|...".
# usage: awk -v mexdir=DIR -v folders='A|B|...' -f memcheck_records.awk memcheck.log
BEGIN { source = "[(/](" folders ")/[a-z_0-9]+\\.(cpp|hpp):" }
function flush() {
  if (kind != "") print kind "\t" (ours ? "project" : "other")
  kind = ""; ours = 0
}
{ sub(/^==[0-9]+== ?/, "") }
/^$/ { flush(); next }
kind == "" && /^Invalid read/ { kind = "invalid read" }
kind == "" && /^Invalid write/ { kind = "invalid write" }
kind == "" && /^(Invalid free|Mismatched free)/ { kind = "bad free" }
kind == "" && /^(Conditional jump|Use of uninitialised|Syscall param)/ { kind = "uninitialised" }
kind == "" && /^Source and destination overlap/ { kind = "overlap" }
kind == "" && /are definitely lost/ { kind = "definitely lost" }
kind == "" && /are indirectly lost/ { kind = "indirectly lost" }
kind == "" && /are possibly lost/ { kind = "possibly lost" }
kind != "" && /^ *(at|by) 0x/ {
  if (index($0, "(in " mexdir "/") || $0 ~ source) ours = 1
}
END { flush() }
