#include "HostSettings.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

// Links connect from worker threads, and each reads the host settings: the first read of a fresh
// settings file may come from several threads at once.
TEST(HostSettingsTest, ManyThreadsReadTheFreshSettingsAtOnce) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("host.ini"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("[AppServer]\nPort=7411\nServers=\"127.0.0.1:7412, 127.0.0.1:7413\"\n");
  file.close();

  constexpr int kThreads = 8;
  for (int round = 0; round < 100; ++round) {
    HostSettings::setPath(path);  // the next read makes the settings object anew
    std::latch start(kThreads);
    std::vector<int> ports(kThreads);
    std::vector<QString> servers(kThreads);
    std::vector<std::thread> readers;
    for (int i = 0; i < kThreads; ++i)
      readers.emplace_back([&, i] {
        start.arrive_and_wait();
        servers[i] = HostSettings::appServerServers();
        ports[i] = HostSettings::appServerPort();
      });
    for (auto& reader : readers) reader.join();
    for (int i = 0; i < kThreads; ++i) {
      ASSERT_EQ(ports[i], 7411) << "round " << round;
      ASSERT_EQ(servers[i], QStringLiteral("127.0.0.1:7412, 127.0.0.1:7413")) << "round " << round;
    }
  }
  HostSettings::setPath(QString());
}
