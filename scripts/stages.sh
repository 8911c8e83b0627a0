# Sourced by the build scripts: `stage NAME` announces a stage and ends the
# one before it; `stage_end` ends the last. Where STERVAN_STAGE_TIMES names a
# file (.ci/run sets it), each ended stage appends "NAME<TAB>SECONDS" to it.
stage_name=""
stage_t0=$SECONDS

stage_end() {
    if [[ -n $stage_name && -n ${STERVAN_STAGE_TIMES:-} ]]; then
        printf '%s\t%d\n' "$stage_name" $((SECONDS - stage_t0)) >>"$STERVAN_STAGE_TIMES"
    fi
    stage_name=""
}

stage() {
    stage_end
    stage_name=$1
    stage_t0=$SECONDS
    echo "== $1"
}
