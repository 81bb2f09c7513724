# Sourced by scripts that need a sound server of their own: a private PulseAudio daemon with
# null sinks, its runtime folder and socket under a folder the caller names.
#
#   start_private_pulse FOLDER [SINK...]   starts it, exports PULSE_SERVER, sets private_pulse_pid
#   stop_private_pulse                     ends it (also safe when none was started)
#
# Each SINK is "name|description|format|rate|channels", for instance
# "stereo48|Speakers|s16le|48000|2"; the first one becomes the default sink. Without any, two
# sinks of different formats are made.

private_pulse_pid=""

PRIVATE_PULSE_DEFAULT_SINKS=(
    "stereo48|Speakers|s16le|48000|2"
    "surround44|Surround|s24le|44100|6"
)

start_private_pulse() {
    local folder=$1
    shift
    local sinks=("$@")
    [ ${#sinks[@]} -gt 0 ] || sinks=("${PRIVATE_PULSE_DEFAULT_SINKS[@]}")
    mkdir -p "$folder"
    folder=$(realpath "$folder")

    local config="$folder/pulse.pa" first=""
    echo "load-module module-native-protocol-unix auth-anonymous=1 socket=$folder/pulse-native" \
        >"$config"
    local sink name description format rate channels
    for sink in "${sinks[@]}"; do
        IFS='|' read -r name description format rate channels <<<"$sink"
        echo "load-module module-null-sink sink_name=$name format=$format rate=$rate" \
            "channels=$channels sink_properties='device.description=\"$description\"'" >>"$config"
        [ -n "$first" ] || first=$name
    done
    echo "set-default-sink $first" >>"$config"

    # -n: no default script, so there is nothing but these sinks; as root PulseAudio only warns.
    HOME="$folder" XDG_RUNTIME_DIR="$folder" XDG_CONFIG_HOME="$folder/.config" \
        DBUS_SESSION_BUS_ADDRESS="" \
        pulseaudio -n -F "$config" --daemonize=no --exit-idle-time=-1 --disallow-exit \
        --use-pid-file=no --disable-shm >"$folder/pulseaudio.log" 2>&1 &
    private_pulse_pid=$!
    export PULSE_SERVER="unix:$folder/pulse-native"

    local tries=150
    until pactl info >/dev/null 2>&1; do
        tries=$((tries - 1))
        if [ "$tries" -le 0 ] || ! kill -0 "$private_pulse_pid" 2>/dev/null; then
            echo "The private PulseAudio daemon did not start; see $folder/pulseaudio.log" >&2
            stop_private_pulse
            return 1
        fi
        sleep 0.2
    done
}

stop_private_pulse() {
    [ -n "$private_pulse_pid" ] || return 0
    kill "$private_pulse_pid" 2>/dev/null
    wait "$private_pulse_pid" 2>/dev/null
    private_pulse_pid=""
}
