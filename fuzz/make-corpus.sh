#!/usr/bin/env bash
# Regenerates the seed corpora under fuzz/corpus/ from small fixtures: tar
# archives made by GNU tar in each of its formats and by the authoring tools'
# writer, samples of "SIGN.json" and "Manifest.xml", and catalogs.
#   fuzz/make-corpus.sh BUILD_DIR   (a build with TOLVANE_BUILD_FUZZERS=ON)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: make-corpus.sh BUILD_DIR}
corpus=$here/corpus
rm -rf "$corpus"
mkdir -p "$corpus"/{tar_archive_fuzzer,sign_list_fuzzer,manifest_fuzzer,package_load_fuzzer,catalog_fuzzer}

"$build/bin/tolvane_fuzz_seed_writer" "$corpus"

# GNU tar: each format over one small tree with a directory, an empty file,
# a symbolic and a hard link, and a name too long for the 100-byte field.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
tree=$scratch/tree
mkdir -p "$tree/res/sub"
printf 'hello\n' >"$tree/res/a.txt"
: >"$tree/res/empty"
head -c 1300 /dev/zero | tr '\0' 'z' >"$tree/res/sub/blocks.bin"
ln -s a.txt "$tree/res/link"
ln "$tree/res/a.txt" "$tree/res/hard"
long=res/sub/$(printf 'l%.0s' $(seq 1 110)).txt
printf 'long\n' >"$tree/$long"
common=(--sort=name --mtime=@0 --owner=0 --group=0 --numeric-owner -C "$tree")
for format in gnu oldgnu ustar v7 pax; do
  names=(res)
  # ustar and v7 cannot hold the long name.
  case $format in ustar|v7) names=(res/a.txt res/empty res/sub/blocks.bin res/link res/hard) ;; esac
  # pax would record access and change times: the same seeds every run.
  extra=()
  [ $format != pax ] || extra=(--pax-option=delete=atime,delete=ctime,exthdr.name=%d/PaxHeaders/%f)
  tar --format=$format "${extra[@]}" "${common[@]}" -cf "$corpus/tar_archive_fuzzer/gnu-$format.tar" "${names[@]}"
done
# Past the scan's 64 KiB read-ahead window: many small members, and a
# member whose data ends just short of a window's end.
mkdir -p "$tree/many"
for i in $(seq -w 1 150); do printf 'member %s\n' "$i" >"$tree/many/$i.txt"; done
head -c 64000 /dev/zero | tr '\0' 'w' >"$tree/many/000-wide.bin"
tar --format=gnu "${common[@]}" -cf "$corpus/tar_archive_fuzzer/gnu-many-members.tar" many
tar --format=gnu "${common[@]}" -cf "$scratch/cut.tar" res
head -c 1536 "$scratch/cut.tar" >"$corpus/tar_archive_fuzzer/gnu-cut-short.tar"
: >"$corpus/tar_archive_fuzzer/empty.tar"
head -c 1024 /dev/zero >"$corpus/tar_archive_fuzzer/zero-blocks.tar"

json=$corpus/sign_list_fuzzer
printf '{}' >"$json/empty-object.json"
printf '{\n  "Manifest.xml": "QUJD\\r\\nREVG",\n  "res.tar": "R0hJ"\n}\n' >"$json/typical.json"
printf '{"a": 42, "b": null, "c": true, "d": [1, {"e": "f"}], "g": {"h": -1.5e300}}' >"$json/non-string-values.json"
printf '{"x\\u0000y": "s\\u0000t", "\\u00e9": "1", "\xc3\xa9": "2", "\\ud83d\\ude00": "3"}' >"$json/escapes.json"
printf '{"a": "1", "a": "2", "A": "3"}' >"$json/duplicates.json"
printf '{"a": "1"}\0trailing bytes' >"$json/zero-byte-end.json"
printf '\xef\xbb\xbf{"a": "1"}' >"$json/byte-order-mark.json"
printf '[["deep", [[[[[[[[]]]]]]]]]]' >"$json/array.json"

xml=$corpus/manifest_fuzzer
printf '<?xml version="1.0" encoding="utf-8"?>\n<manifest>\n  <uid>42</uid>\n  <name>Demo</name>\n  <version>1.0</version>\n</manifest>\n' >"$xml/typical.xml"
printf '\xef\xbb\xbf<!-- c --><!DOCTYPE m><?pi x?><m a="1" b=\x27 2\x27><uid/><UID>u</UID><version> 2 </version><version>3</version></m>' >"$xml/bom-and-declarations.xml"
printf '<m>text<![CDATA[raw <data>]]><e>a&amp;b &#x41;&#66; &nbsp;</e><o><i>in</i></o><x>y</z></m><second/>' >"$xml/nodes.xml"
printf '<m><uid>a&#0;b</uid></m>' >"$xml/zero-reference.xml"
printf '<m><a>\0</a></m>' >"$xml/zero-byte.xml"

pkg=$corpus/package_load_fuzzer
sep=$'\n--tolvane-part--\n'
for archive in gnu-gnu.tar gnu-ustar.tar gnu-cut-short.tar; do
  { cat "$json/typical.json" | sed 's/res\.tar/a.tar/'; printf '%s' "$sep";
    cat "$xml/typical.xml"; printf '%s' "$sep";
    cat "$corpus/tar_archive_fuzzer/$archive"; } >"$pkg/with-$archive"
done
echo "make-corpus: $(find "$corpus" -type f | wc -l) seeds under $corpus"
