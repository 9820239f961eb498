# fish completion for wingdesk: its options, the history's entry ids for
# --restore= and --diff= (from wingdesk --history --ids for the DIR on the
# line, else the current folder), squadron digits, and folders for DIR.
function __wingdesk_ids
    set -l dir
    set -l options_done
    for w in (commandline -opc)[2..-1]
        if test -z "$options_done"; and test "$w" = --
            set options_done yes
        else if test -n "$options_done"; or not string match -q -- '-*' $w
            set dir $w
        end
    end
    wingdesk --history --ids $dir 2>/dev/null
end

complete -c wingdesk -f -a '(__fish_complete_directories)'
complete -c wingdesk -s h -l help -d 'Show the help and exit'
complete -c wingdesk -s V -l version -d 'Show the version and exit'
complete -c wingdesk -l history -d 'List the campaign history'
complete -c wingdesk -l ids -d 'With --history: the entries\' ids alone'
complete -c wingdesk -l restore -x -a '(__wingdesk_ids)' -d 'Put the squadron back as entry ID was'
complete -c wingdesk -l yes -d 'Restore without asking'
complete -c wingdesk -l diff -x -a '(__wingdesk_ids)' -d 'The debrief, from entry ID'
complete -c wingdesk -l json -d 'As JSON'
complete -c wingdesk -l dump -d 'Every squadron\'s pilots and supplies'
complete -c wingdesk -l csv -d 'As CSV'
complete -c wingdesk -l supply -d 'With --csv: the supplies'
complete -c wingdesk -l squadron -x -a '0 1 2 3 4 5' -d 'Only squadron K'
