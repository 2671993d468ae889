# Screenshot checks shared by the window tests: colours at a point and in a box, and
# screenshots taken until a check holds. Sourced; ImageMagick does the reading.

grey_of() { # image x y -> "r,g,b"
    convert "$1" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)],%[fx:int(255*p{$2,$3}.b)]" info:
}

near() { # "r,g,b" level tolerance
    local IFS=,
    read -r r g b <<<"$1"
    for c in $r $g $b; do
        ((c >= $2 - $3 && c <= $2 + $3)) || return 1
    done
}

has_colour() { # image x y w h colour -> true when a pixel of that colour is in the box
    local count
    count=$(convert "$1" -crop "$4x$5+$2+$3" +repage -fill black +opaque "$6" -fill white -opaque "$6" \
        -format "%[fx:int(mean*w*h+0.5)]" info:)
    ((count > 0))
}

# Takes screenshots until a check of the image holds, for at most the given seconds.
shot_until() { # seconds image check args...
    local end=$((SECONDS + $1)) image=$2
    shift 2
    while :; do
        import -window root "$image" 2>/dev/null && "$@" "$image" && return 0
        ((SECONDS < end)) || return 1
        sleep 0.2
    done
}
