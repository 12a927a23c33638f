# Sourced by the projects end-to-end tests.
# make_repo DIR: a repository with one commit, an ignored ".env" and an ignored node_modules.
make_repo() {
    mkdir -p "$1/node_modules/pkg"
    git -C "$1" init -q -b main
    printf '.env\nnode_modules/\n' > "$1/.gitignore"
    echo "A=1" > "$1/.env"
    git -C "$1" add .gitignore
    git -C "$1" -c user.email=t@example.org -c user.name=T commit -q -m first
}
