#!/bin/bash
# Starts the loopback servers of the network tests and returns when every port
# listens, served by the servers started here. By default each server takes a
# free port, chosen now; with ORVANE_TEST_FIXED_PORTS=1 the ports are those of
# ports.env, and the start fails at once, naming the port and the process that
# holds it, when one is taken. The ports taken are written to run/ports.env of
# the state folder (see lib.sh), where the tests read them.
# If another test run already holds running servers in that state folder,
# registers as one more holder instead. The holder is the calling process
# (ctest), or $ORVANE_TEST_SERVERS_HOLDER.
#
#   start.sh [STATE_DIR]   (default: /tmp/orvane-test-servers; $ORVANE_TEST_SERVERS_DIR wins)
set -u
default_state_dir=${1:-}
. "$(dirname "$0")/lib.sh"
holder=${ORVANE_TEST_SERVERS_HOLDER:-$PPID}

take_lock
prune_holders
if all_servers_alive; then
    touch "$holders_dir/$holder"
    echo "test servers already running in $run_dir; holders: $(holder_count)"
    exit 0
fi
stop_all_servers
rm -rf "$run_dir"
R=$run_dir

# Start one foreground daemon, detached from our session, logging to run/<name>.log.
launch() {
    local name=$1; shift
    setsid "$@" </dev/null >>"$R/$name.log" 2>&1 9>&- &
    echo $! >"$R/$name.pid"
}

# Chooses the ports (or checks the fixed ones) and starts every server on them.
launch_all() {
    mkdir -p "$R" && cd "$R" || return 1
    if [ "${ORVANE_TEST_FIXED_PORTS:-0}" = 1 ]; then
        "$python" "$servers_dir/ports.py" fixed "$servers_dir/ports.env" "$ports_file" || return 1
    else
        "$python" "$servers_dir/ports.py" choose "$servers_dir/ports.env" "$ports_file" || return 1
    fi
    . "$ports_file"

    # The database's data folder takes longest to make: start on it first. Its
    # temporary files go into our own folder: servers started in a private pid
    # namespace get the same small pids, and so the same names in /tmp.
    mkdir -p "$R/tmp"
    mariadb-install-db --no-defaults --datadir="$R/mysql" --tmpdir="$R/tmp" --user=root \
        --auth-root-authentication-method=normal --skip-test-db </dev/null >"$R/mariadb-install.log" 2>&1 9>&- &
    install_pid=$!

    # --- nginx: HTTP, one server per status, and HTTPS with a certificate made now
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=localhost \
        -addext subjectAltName=DNS:localhost,IP:127.0.0.1 \
        -keyout "$R/key.pem" -out "$R/cert.pem" >"$R/openssl.log" 2>&1 || { cat "$R/openssl.log" >&2; return 1; }
    mkdir -p "$R/nginx"
    {
        echo "daemon off; master_process on; worker_processes 1; user root; pid $R/nginx/nginx.pid;"
        echo "error_log $R/nginx/error.log;"
        echo "events { worker_connections 512; }"
        echo "http {"
        echo "  access_log off;"
        for t in client_body proxy fastcgi uwsgi scgi; do echo "  ${t}_temp_path $R/nginx/$t;"; done
        echo "  server { listen 127.0.0.1:$ORVANE_PORT_HTTP_200; location / { return 200 \"ok\\n\"; } location /s503 { return 503; } }"
        echo "  server { listen 127.0.0.1:$ORVANE_PORT_HTTP_301; location / { return 301 /elsewhere; } }"
        echo "  server { listen 127.0.0.1:$ORVANE_PORT_HTTP_404; location / { return 404; } }"
        echo "  server { listen 127.0.0.1:$ORVANE_PORT_HTTP_503; location / { return 503; } }"
        echo "  server { listen 127.0.0.1:$ORVANE_PORT_HTTP_506; location / { return 506; } }"
        echo "  server { listen 127.0.0.1:$ORVANE_PORT_HTTP_599; location / { return 599; } }"
        for s in 200 503; do
            v=ORVANE_PORT_HTTPS_$s
            echo "  server { listen 127.0.0.1:${!v} ssl; ssl_certificate $R/cert.pem; ssl_certificate_key $R/key.pem; location / { return $s \"https $s\\n\"; } }"
        done
        # 200 only when the client named "localhost" in the TLS server name extension.
        echo "  server { listen 127.0.0.1:$ORVANE_PORT_HTTPS_SNI ssl; ssl_certificate $R/cert.pem; ssl_certificate_key $R/key.pem;"
        echo "    location / { if (\$ssl_server_name = localhost) { return 200 \"named\\n\"; } return 503; } }"
        echo "}"
    } >"$R/nginx/nginx.conf"
    launch nginx /usr/sbin/nginx -e "$R/nginx/error.log" -c "$R/nginx/nginx.conf" -p "$R/nginx/"

    # --- sshd
    mkdir -p /run/sshd
    ssh-keygen -q -t ed25519 -N '' -f "$R/ssh_host_key"
    launch sshd /usr/sbin/sshd -D -e -f /dev/null -p "$ORVANE_PORT_SSH" -o ListenAddress=127.0.0.1 \
        -h "$R/ssh_host_key" -o PidFile="$R/sshd.daemon.pid"

    # --- vsftpd (anonymous, read-only, empty root)
    mkdir -p "$R/ftp/root" "$R/ftp/empty"
    chmod 555 "$R/ftp/root"
    cat >"$R/ftp/vsftpd.conf" <<CONF
listen=YES
listen_address=127.0.0.1
listen_port=$ORVANE_PORT_FTP
background=NO
anonymous_enable=YES
local_enable=NO
write_enable=NO
anon_root=$R/ftp/root
secure_chroot_dir=$R/ftp/empty
ftpd_banner=Orvane test FTP ready.
xferlog_enable=NO
vsftpd_log_file=$R/ftp/vsftpd.log
CONF
    launch vsftpd /usr/sbin/vsftpd "$R/ftp/vsftpd.conf"

    # --- dovecot: POP3 and IMAP, no TLS
    mkdir -p "$R/dovecot/home"
    cat >"$R/dovecot/dovecot.conf" <<CONF
instance_name = orvane-test
base_dir = $R/dovecot/run
state_dir = $R/dovecot/state
log_path = $R/dovecot/dovecot.log
protocols = pop3 imap
listen = 127.0.0.1
ssl = no
disable_plaintext_auth = no
mail_location = maildir:$R/dovecot/home/%u/Maildir
passdb {
  driver = static
  args = password=test
}
userdb {
  driver = static
  args = uid=nobody gid=nogroup home=$R/dovecot/home/%u
}
service pop3-login {
  inet_listener pop3 {
    port = $ORVANE_PORT_POP3
  }
  inet_listener pop3s {
    port = 0
  }
}
service imap-login {
  inet_listener imap {
    port = $ORVANE_PORT_IMAP
  }
  inet_listener imaps {
    port = 0
  }
}
service submission-login {
  inet_listener submission {
    port = 0
  }
}
CONF
    launch dovecot /usr/sbin/dovecot -F -c "$R/dovecot/dovecot.conf"

    # --- SMTP: one answering HELP with 214, stock aiosmtpd (250) on the other port
    launch smtp214 "$python" "$servers_dir/smtp_server.py" "$ORVANE_PORT_SMTP_HELP214" "$R/smtp214.daemon.pid" --help-214
    launch smtp250 "$python" "$servers_dir/smtp_server.py" "$ORVANE_PORT_SMTP_HELP250" "$R/smtp250.daemon.pid"

    # --- dnsmasq: answers over TCP too; nothing goes upstream
    launch dnsmasq /usr/sbin/dnsmasq --conf-file=/dev/null --keep-in-foreground --port="$ORVANE_PORT_DNS" \
        --listen-address=127.0.0.1 --bind-interfaces --no-resolv --no-hosts --user=root --group=root \
        --pid-file="$R/dnsmasq.daemon.pid" --host-record=web.test,127.0.0.1

    # --- mariadb
    wait "$install_pid" || { cat "$R/mariadb-install.log" >&2; return 1; }
    launch mariadb /usr/sbin/mariadbd --no-defaults --datadir="$R/mysql" --tmpdir="$R/tmp" --port="$ORVANE_PORT_MYSQL" \
        --bind-address=127.0.0.1 --socket="$R/mysql.sock" --pid-file="$R/mariadb.daemon.pid" --user=root \
        --skip-log-bin --innodb-buffer-pool-size=16M --log-error="$R/mariadb.err"

    # --- scripted servers
    launch scripted "$python" "$servers_dir/scripted_servers.py" "$ports_file" "$R/scripted.daemon.pid"
}

# Free ports are chosen a moment before the servers take them: should another
# program take one in between (a server then fails to listen, or the port is
# served by that program), the servers start again on other ports.
attempts=3
[ "${ORVANE_TEST_FIXED_PORTS:-0}" = 1 ] && attempts=1
for attempt in $(seq $attempts); do
    status=0
    launch_all || status=1
    if [ $status = 0 ]; then
        "$python" "$servers_dir/ports.py" wait "$ports_file" "$R" $server_names || status=$?
    fi
    [ $status = 0 ] && break
    if [ $status = 3 ]; then   # a server died: its log says why
        for n in $server_names; do
            [ -s "$R/$n.pid" ] && ! pid_alive "$(cat "$R/$n.pid")" && echo "$n's log:" >&2 &&
                tail -n 20 "$R/$n.log" "$R/dovecot/dovecot.log" "$R/mariadb.err" 2>/dev/null | grep -v '^$' >&2
        done
    fi
    cd / && stop_and_clean_up
    if [ $status = 1 ] || [ "$attempt" = "$attempts" ]; then
        echo "the test servers did not start" >&2
        exit 1
    fi
    echo "starting the test servers again on other ports" >&2
done

# The scripted servers hold the closed port bound without listening: refused
# for every test, and no other program can take it while they run.
if any_listener_on "$ORVANE_PORT_CLOSED"; then
    echo "port $ORVANE_PORT_CLOSED, which the tests treat as closed, is listening" >&2
    cd /
    stop_and_clean_up
    exit 1
fi
touch "$holders_dir/$holder"
echo "test servers started in $run_dir; their ports are in $ports_file"
