#!/usr/bin/env bash
# Puts ONNX Runtime, which Debian 12 doesn't have, into FOLDER/lib and FOLDER/include. Installs nothing.
set -euo pipefail

folder=${1:?usage: fetch-onnxruntime.sh FOLDER}
version=1.24.3
sha256=aa1bb5fa261ea68de05dd53efbba210cd7adf2d2850f4c3a201054c74cc78040
headers_suite=forky

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The library ships inside the npm package.
fetch_library() {
    local tarball=$work/onnxruntime-node-$version.tgz
    npm pack --silent --prefer-offline --pack-destination "$work" "onnxruntime-node@$version" >/dev/null &&
        sha256sum --quiet --check <<<"$sha256  $tarball" &&
        tar -xzf "$tarball" -C "$work" --strip-components 5 package/bin/napi-v6/linux/x64/libonnxruntime.so.1 &&
        mkdir -p "$folder/lib" &&
        mv "$work/libonnxruntime.so.1" "$folder/lib/"
}

# The headers come from a later Debian suite on the system's own mirror, through a private source list and state.
fetch_headers() {
    local mirror
    mirror=$(apt-get indextargets --no-release-info --format '$(REPO_URI) $(RELEASE)' |
        awk '$2 == "bookworm" { print $1; exit }')
    mkdir -p "$work"/{lists/partial,cache,sources}
    echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $headers_suite main" \
        >"$work/sources.list"
    # A mirror that keeps a dated copy of the suite serves a release file past its "Valid-Until"; its signature is
    # still checked, and only headers are taken from it.
    local apt=(apt-get -qq -o "Dir::Etc::SourceList=$work/sources.list" -o "Dir::Etc::SourceParts=$work/sources"
        -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache" -o "APT::Sandbox::User=$(id -un)"
        -o "Acquire::Check-Valid-Until=false")
    "${apt[@]}" update &&
        (cd "$work" && "${apt[@]}" download libonnxruntime-dev) &&
        dpkg-deb -x "$work"/libonnxruntime-dev_*.deb "$work/package" &&
        mkdir -p "$folder/include" &&
        mv "$work/package/usr/include/onnxruntime" "$folder/include/"
}

if [[ ! -f $folder/lib/libonnxruntime.so.1 ]] && ! fetch_library; then
    echo "Cannot fetch ONNX Runtime $version with npm. Put libonnxruntime.so.1 into $folder/lib." >&2
    exit 1
fi
if [[ ! -d /usr/include/onnxruntime && ! -d $folder/include/onnxruntime ]] && ! fetch_headers; then
    echo "Cannot fetch ONNX Runtime's headers with apt. Put them into $folder/include/onnxruntime." >&2
    exit 1
fi
