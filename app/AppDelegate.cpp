#include "app/AppDelegate.h"

#include "app/VLNavigationController.h"
#include "app/VLTabBarController.h"
#include "chatkit/ChatViewsKit.h"
#include "common/AccountModel.h"
#include "common/Initials.h"
#include "common/ShellScreens.h"
#include "common/TokenRefused.h"
#include "features/account/RegisnViewController.h"
#include "features/chat/GeRenZhuYeViewController.h"
#include "features/chat/HuiHuaViewController.h"
#include "features/chat/VLConversationViewController.h"
#include "features/companies/ChanPinHomeViewController.h"
#include "features/companies/CompanyFollowScreens.h"
#include "features/companies/QiYeZhuYeViewController.h"
#include "features/mine/MineLogout.h"
#include "features/mine/TaDeLists.h"
#include "features/news/DingYueXiangQingViewController.h"
#include "features/news/ZiXunSearchViewController.h"
#include "features/questions/OutsideScreens.h"
#include "features/tools/ProductPage.h"
#include "messaging/client/navi/ZVNaviDataManager.h"
#include "messaging/publicservice/ZVPublicServiceWebViewController.h"
#include "platform/foundation/Config.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/ImageLoader.h"
#include "platform/services/ShareService.h"
#include "platform/ui/WebEngineModule.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QThreadPool>
#include <QTranslator>
#include <QtGlobal>

#include <mutex>

namespace {

std::mutex chatKitMutex;
std::function<void(const QString&)>& chatKitInit()
{
    static std::function<void(const QString&)> init;
    return init;
}
QString& chatKitKey()
{
    static QString key;
    return key;
}

// The process's kit: only the shell asks for it, and hands it to the screens that chat.
std::shared_ptr<ChatViewsKit> appKit() { return ChatViewsKit::shared().shared_from_this(); }

// The toolkit's own texts (a field's edit menu, a web page's menu) in the app's language,
// from the translations the toolkit ships. Once per application object.
void loadToolkitTranslations()
{
    static QPointer<QCoreApplication> loadedFor;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || loadedFor == app)
        return;
    loadedFor = app;
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    for (const char* catalog : {"qtbase", "qtwebengine"}) {
        auto* translator = new QTranslator(app);
        if (translator->load(chinese, QLatin1String(catalog), QStringLiteral("_"), dir)) {
            QCoreApplication::installTranslator(translator);
        } else {
            qWarning("farmlink: no %s translation in %s: the toolkit's own texts stay in English", catalog,
                     qPrintable(dir));
            delete translator;
        }
    }
}

}  // namespace

void AppDelegate::setChatKitInitializer(std::function<void(const QString&)> init)
{
    std::lock_guard lock(chatKitMutex);
    chatKitInit() = std::move(init);
}

QString AppDelegate::lastChatKitAppKey()
{
    std::lock_guard lock(chatKitMutex);
    return chatKitKey();
}

void AppDelegate::installShellScreens()
{
    shell::install(
        [] { return std::make_shared<VLTabBarController>(appKit()); },
        [](ui::ViewControllerPtr root) { return std::make_shared<VLNavigationController>(std::move(root)); });
    // The chat tab reaches the company pages.
    VLConversationViewController::setCompanyPageMaker([](const QString& cid, const QString& uid) {
        auto page = std::make_shared<QiYeZhuYeViewController>(appKit());
        page->setCid(cid);
        page->setUid(uid);
        return page;
    });
    // A person's home page reaches the lists of that person's questions and answers.
    GeRenZhuYeViewController::setQuestionListMaker([](const QString& ID, const QString& uid) {
        auto list = std::make_shared<TaDeTiWenTableController>();
        list->setID(ID);
        list->setUid(uid);
        return list;
    });
    GeRenZhuYeViewController::setAnswerListMaker([](const QString& ID, const QString& uid) {
        auto list = std::make_shared<TaDeHuiDaTableController>();
        list->setID(ID);
        list->setUid(uid);
        return list;
    });
    HuiHuaViewController::setFollowedCompaniesMaker(
        [] { return std::make_shared<GuanZhuQiYeViewController>(appKit()); });
    // The question tab reaches the news tab's topic page and search screen.
    questions::OutsideScreens outside;
    outside.topicPage = [](const QString& id, const QString& name) {
        auto page = std::make_shared<DingYueXiangQingViewController>();
        page->setID(id);
        page->setName(name);
        return page;
    };
    outside.searchScreen = [] { return std::make_shared<ZiXunSearchViewController>(); };
    // And, as the news tab's articles do, the company and product pages.
    outside.companyHome = [](const QString& cid, const QString& uid) {
        auto page = std::make_shared<QiYeZhuYeViewController>(appKit());
        page->setCid(cid);
        page->setUid(uid);
        return page;
    };
    outside.personHome = [](const QString& taid, const QString& uid) {
        auto page = std::make_shared<GeRenZhuYeViewController>(appKit());
        page->setTaid(taid);
        page->setUid(uid);
        return page;
    };
    outside.productHome = [](const QString& id) {
        auto page = std::make_shared<ChanPinHomeViewController>();
        page->setID(id);
        return page;
    };
    questions::installOutsideScreens(std::move(outside));
    // A sign-in token a server refused, wherever it was refused: the person signs in again.
    account::setTokenRefusedAnswer([] { mine::signInAgainAfterRefusal(*appKit()); });
    // The variety finder's rows open the product page too.
    tools::installProductPage([](const QString& id) {
        auto page = std::make_shared<ChanPinHomeViewController>();
        page->setID(id);
        return page;
    });
}

void AppDelegate::forgetNavigationOfAnotherServer(const QString& navigationHost)
{
    // The engine reuses the navigation answer (the messaging server's address) across
    // launches; one given by another navigation server than the settings name now (the
    // local sandbox moves with every run) would leave it connecting to nothing.
    auto& defaults = pf::UserDefaults::standardUserDefaults();
    if (defaults.stringForKey(QString::fromLatin1(kNavigationHostKey)) == navigationHost)
        return;
    ZVNaviDataManager::sharedInstance().clearNaviData();
    defaults.setObject(navigationHost, QString::fromLatin1(kNavigationHostKey));
    defaults.synchronize();
}

ui::ViewControllerPtr AppDelegate::makeRootViewController()
{
    installShellScreens();
    // An unreadable or foreign object under "user" is no account: signed out.
    if (AccountModel::storedAccount())
        return std::make_shared<VLTabBarController>(appKit());
    return std::make_shared<RegisnViewController>();
}

bool AppDelegate::didFinishLaunching(ui::Application* app, const QVariantMap&)
{
    // The web engine starts before the window first shows, signed in or not: its start holds
    // the window's thread for a second and more on a busy machine and cannot be split, and
    // once the window shows a person may be acting (a sign-in enters the app at once). Its
    // libraries are mapped on a worker meanwhile, while the rest is set up.
    ui::prepareWebEngine();
    loadToolkitTranslations();
    const pf::Config& config = pf::Config::shared();
    const QString redirect = config.key(pf::Config::kRedirectUrl);
    auto& share = pf::ShareService::shared();
    share.setAppKey(config.key(pf::Config::kShareAppKey));
    share.setPlatform(pf::SharePlatformWechatSession, config.key(pf::Config::kWechatAppId),
                      config.key(pf::Config::kWechatAppSecret), redirect);
    share.setPlatform(pf::SharePlatformQQ, config.key(pf::Config::kQQAppId), QString(), redirect);
    share.removePlatformProviders({pf::SharePlatformSinaWeibo, pf::SharePlatformWechatFavorite, pf::SharePlatformRenren,
                                   pf::SharePlatformDouban});

    {
        std::function<void(const QString&)> init;
        const QString key = config.key(pf::Config::kMessagingAppKey);
        forgetNavigationOfAnotherServer(config.navigationHost());
        {
            std::lock_guard lock(chatKitMutex);
            chatKitKey() = key;
            init = chatKitInit();
        }
        if (init) {
            init(key);
        } else {
            // The chat-views kit initialises the engine; the signed-in shell connects it.
            appKit()->initWithAppKey(key);
            qInfo("farmlink: messaging engine initialised");
        }
    }

    // Index letters of friends, contacts and cities need a transliterator that takes a
    // tenth of a second to build: built off the main thread before any list asks.
    QThreadPool::globalInstance()->start([] { initials::prepare(); });

    // The facade hands out public service page screens from the pages library.
    ZVPublicServiceWebViewController::registerWithClient();

    VLNavigationController::setUpAppearance();
    window_ = new ui::Window(ui::Window::mainScreenBounds());
    app->setStatusBarStyle(ui::StatusBarStyle::LightContent);
    window_->setRootViewController(makeRootViewController());
    // Signed in, the shell has started it as it was made.
    ui::startWebEngine();
    window_->makeKeyAndVisible();
    return true;
}

bool AppDelegate::openURL(ui::Application*, const QUrl& url, const QString&, const QVariant&)
{
    return pf::ShareService::shared().handleOpenURL(url);
}

void AppDelegate::willEnterForeground(ui::Application* app) { app->setApplicationIconBadgeNumber(0); }

void AppDelegate::didReceiveMemoryWarning(ui::Application*)
{
    auto& loader = pf::ImageLoader::shared();
    loader.cancelAll();
    loader.clearMemory();
}

void AppDelegate::didRegisterUserNotificationSettings(ui::Application* app) { app->registerForRemoteNotifications(); }

void AppDelegate::didRegisterForRemoteNotifications(ui::Application*, const QByteArray&) { }

void AppDelegate::handleActionWithIdentifier(ui::Application*, const QString& identifier, const QVariantMap&,
                                             std::function<void()> completion)
{
    // "declineAction" and "answerAction" are known and lead to nothing.
    Q_UNUSED(identifier);
    if (completion)
        completion();
}
