handOver();
tick();
setInterval(tick, 1000);
showRefusedServer();
setInterval(showRefusedServer, 1000);
