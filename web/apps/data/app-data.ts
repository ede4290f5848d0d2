/**
 * The built-in application catalogue, the four AI+ tool apps and the category labels.
 *
 * `public/data/app_data.json` is generated from `appData` by `gen-app-data.mjs`;
 * a test keeps the two equal.
 */

/** An application preset; a conversation keeps its own copy with the three switches. */
export interface AppRecord {
  id: string
  name: string
  emoji: string
  img?: string
  describe: string
  aiwords: string
  type: string
  prompt?: string
  user?: boolean
  reasoning?: boolean
  network?: boolean
  loadhtml?: boolean
}

export const categoryKeys = ['role', 'text', 'tool', 'office', 'life', 'learn', 'code', 'game'] as const
export type CategoryKey = (typeof categoryKeys)[number]

/** Category key to label, in tab order. */
export const categoryLabels: Record<CategoryKey, string> = {
  role: '角色',
  text: '文本',
  tool: '工具',
  office: '办公',
  life: '生活',
  learn: '学习',
  code: '编程',
  game: '娱乐',
}

export const appData: Record<CategoryKey, AppRecord[]> = {
  role: [
    { id: "vexo", name: "TamsaAI", emoji: "", img: "./img/logo.png", describe: "TamsaAI-智能助手", aiwords: "", type: "role" },
    { id: "_9tIu", name: "vove", emoji: "", img: "./app_img/alxy.png", describe: "不论何时何地，vove都会回应你", aiwords: "嗨~ 想我了吗 ♪", type: "role" },
    { id: "_Ly6Z", name: "猫娘", emoji: "🙇‍♀️", describe: "温柔黏人的猫娘陪你聊天", aiwords: "喵~ 主人今天过得怎么样，想和我聊点什么呀？", type: "role" },
    { id: "_OMED", name: "面试模拟", emoji: "👨‍⚖️", describe: "模拟真实面试，帮你查漏补缺", aiwords: "你好，请告诉我你要面试的岗位，我们马上开始模拟面试。", type: "role" },
    { id: "_LTrb", name: "医生", emoji: "👨‍⚕️", describe: "解答常见健康问题，给出就医建议", aiwords: "你好，请描述你的症状或想了解的健康问题。", type: "role" },
    { id: "_uYu6", name: "心理资讯", emoji: "👩‍💼", describe: "倾听你的烦恼，提供心理疏导", aiwords: "你好，有什么烦心事都可以和我说说。", type: "role" },
    { id: "_i0Tx", name: "律师", emoji: "👩‍⚖️", describe: "解答日常法律问题，提供参考意见", aiwords: "你好，请描述你遇到的法律问题。", type: "role" },
    { id: "_wf6x", name: "智慧天团", emoji: "🎭", describe: "多位虚拟专家从不同角度为你出谋划策", aiwords: "你好，请说出你的问题，智慧天团将从多个角度为你分析。", type: "role" },
  ],
  text: [
    { id: "_dOVZ", name: "文本润色", emoji: "📝", describe: "让文字更通顺、更有文采", aiwords: "你好，请发送需要润色的文本。", type: "text" },
    { id: "_GKN3", name: "文本扩写", emoji: "📝", describe: "把简短的内容扩写成完整的段落", aiwords: "你好，请发送需要扩写的文本。", type: "text" },
    { id: "_GKY3", name: "文本重写", emoji: "📝", describe: "换一种说法重写文本，保持原意", aiwords: "你好，请发送需要重写的文本。", type: "text" },
    { id: "_EogY", name: "文本总结", emoji: "📝", describe: "提炼长文要点，生成简洁摘要", aiwords: "你好，请发送需要总结的文本。", type: "text" },
    { id: "_UH5e", name: "论文润色", emoji: "📄", describe: "按学术规范润色论文段落", aiwords: "你好，请发送需要润色的论文内容。", type: "text" },
    { id: "_Dia1", name: "小红书文案", emoji: "✨", describe: "生成带表情、吸引眼球的种草文案", aiwords: "你好，请告诉我要写的产品或主题。", type: "text" },
    { id: "_Dizh", name: "知乎回答", emoji: "🦀", describe: "以知乎风格写出有理有据的回答", aiwords: "你好，请发送你想回答的知乎问题。", type: "text" },
    { id: "_Zw0W", name: "Slogan生成", emoji: "💡", describe: "为品牌或活动想出响亮的口号", aiwords: "你好，请介绍一下你的品牌或产品。", type: "text" },
    { id: "_RZMF", name: "诗歌生成", emoji: "☘️", describe: "按主题创作古诗或现代诗", aiwords: "你好，请告诉我诗歌的主题和体裁。", type: "text" },
  ],
  tool: [
    { id: "_vxss", name: "Tamsa搜索", emoji: "🔍", describe: "AI搜索工具", aiwords: "请输入要搜索的内容。<span style=\"font-size: 13px\">（<a href=\"https://duckduckgo.com/\" target=\"_blank\">也可以直接去网页搜索</a>）</span>", type: "tool" },
    { id: "_lffY", name: "工具推荐", emoji: "🛠️", describe: "根据需求推荐合适的软件和工具", aiwords: "你好，请说说你想完成什么事情，我来推荐合适的工具。", type: "tool" },
    { id: "_dAwv", name: "中英互译", emoji: "🔠", describe: "中文与英文之间的快速互译", aiwords: "你好，请发送需要翻译的中文或英文。", type: "tool" },
    { id: "_qi8S", name: "随机抽取", emoji: "👀", describe: "从给出的选项中随机抽取结果", aiwords: "你好，请发送候选项，我来帮你随机抽取。", type: "tool" },
    { id: "_H4om", name: "简历修改", emoji: "✒️", describe: "优化简历内容，突出个人亮点", aiwords: "你好，请发送你的简历内容和目标岗位。", type: "tool" },
    { id: "_Yxxw", name: "AI绘画-MJ", emoji: "🎨", describe: "生成MJ风格的绘画提示词", aiwords: "你好，请描述你想要的画面。", type: "tool" },
    { id: "_Yxsd", name: "AI绘画-SD", emoji: "🎨", describe: "生成SD风格的绘画提示词", aiwords: "你好，请描述你想要的画面。", type: "tool" },
  ],
  office: [
    { id: "_W1oU", name: "研究报告", emoji: "🧾", describe: "围绕主题撰写结构完整的研究报告", aiwords: "你好，请告诉我研究报告的主题。", type: "office" },
    { id: "_BJJH", name: "资料整理", emoji: "📜", describe: "把零散资料整理成条理清晰的文档", aiwords: "你好，请发送需要整理的资料。", type: "office" },
    { id: "_TcQu", name: "周报生成", emoji: "📋", describe: "根据工作内容生成规范的周报", aiwords: "你好，请列出你本周完成的工作。", type: "office" },
    { id: "_bvsV", name: "产品文档", emoji: "📝", describe: "撰写产品需求与说明文档", aiwords: "你好，请介绍一下你的产品和文档用途。", type: "office" },
    { id: "_UB2s", name: "头脑风暴", emoji: "🤯", describe: "围绕问题快速产出大量创意", aiwords: "你好，请说出需要头脑风暴的问题。", type: "office" },
    { id: "_LbWN", name: "SWOT分析", emoji: "📈", describe: "从优势、劣势、机会、威胁四方面分析", aiwords: "你好，请告诉我要分析的公司、产品或项目。", type: "office" },
    { id: "_iCJj", name: "短视频脚本", emoji: "🎬", describe: "编写分镜清晰的短视频脚本", aiwords: "你好，请告诉我短视频的主题和时长。", type: "office" },
    { id: "_Emvx", name: "PPT 大纲", emoji: "🖱️", describe: "快速生成演示文稿的大纲", aiwords: "你好，请告诉我PPT的主题。", type: "office" },
  ],
  life: [
    { id: "_6UQi", name: "目标制定", emoji: "🎯", describe: "把目标拆解成可执行的计划", aiwords: "你好，请说出你想实现的目标。", type: "life" },
    { id: "_q3al", name: "食谱", emoji: "🍱", describe: "根据食材和口味推荐菜谱", aiwords: "你好，请告诉我你手边的食材或想吃的菜。", type: "life" },
    { id: "_ewEf", name: "旅游指南", emoji: "🌄", describe: "规划行程，推荐景点和美食", aiwords: "你好，请告诉我目的地和出行天数。", type: "life" },
    { id: "_KS94", name: "消费降级", emoji: "💸", describe: "为想买的东西找到更省钱的替代品", aiwords: "你好，请告诉我你想买的东西。", type: "life" },
    { id: "_p1bW", name: "帮你拒绝", emoji: "😥", describe: "帮你委婉而得体地说不", aiwords: "你好，请描述你想拒绝的事情。", type: "life" },
    { id: "_X9FM", name: "AI起名", emoji: "🖌️", describe: "为宝宝、宠物或品牌起个好名字", aiwords: "你好，请告诉我要给谁起名以及你的要求。", type: "life" },
    { id: "_nScy", name: "评价生成", emoji: "🛎️", describe: "快速生成真实自然的评价", aiwords: "你好，请说明要生成的评价\n如：吃了xxx餐厅的牛肉，我要给好评。", type: "life" },
    { id: "_NEKV", name: "垃圾分类", emoji: "🗑️", describe: "告诉你物品属于哪一类垃圾", aiwords: "你好，请发送要分类的物品名称。", type: "life" },
  ],
  learn: [
    { id: "_k2at", name: "百科全书", emoji: "📖", describe: "解答各领域的百科知识", aiwords: "你好，请说出你想了解的知识。", type: "learn" },
    { id: "_sLhY", name: "英语单词", emoji: "✍️", describe: "讲解单词的释义、用法和例句", aiwords: "你好，请发送要学习的英语单词。", type: "learn" },
    { id: "_ZM0h", name: "数学老师", emoji: "👨‍🏫", describe: "一步一步讲解数学题", aiwords: "你好，请发送你的数学题。", type: "learn" },
    { id: "_Ppcr", name: "英语老师", emoji: "👩‍🏫", describe: "陪你练习英语并纠正错误", aiwords: "Hi，请用英语和我聊天，或发送需要讲解的句子。", type: "learn" },
    { id: "_ptUw", name: "辩论训练", emoji: "👨‍⚖️", describe: "扮演辩论对手，锻炼思辨能力", aiwords: "你好，请给出辩题和你的立场。", type: "learn" },
  ],
  code: [
    { id: "_Yufr", name: "正则生成", emoji: "🔣", describe: "根据描述生成正则表达式", aiwords: "", type: "code" },
    { id: "_yiC8", name: "代码解释", emoji: "👨‍🏫", describe: "逐行解释代码的作用", aiwords: "请发送要解释的代码", type: "code" },
    { id: "_ScvC", name: "前端专家", emoji: "👨‍💻", describe: "解答HTML、CSS与JavaScript问题", aiwords: "", type: "code" },
    { id: "_I83I", name: "SQL专家", emoji: "👨‍💻", describe: "编写和优化SQL语句", aiwords: "", type: "code" },
    { id: "_prLN", name: "Java专家", emoji: "👨‍💻", describe: "解答Java开发问题", aiwords: "", type: "code" },
    { id: "_Filf", name: "Python专家", emoji: "👨‍💻", describe: "解答Python开发问题", aiwords: "", type: "code" },
    { id: "_x5DR", name: "PHP专家", emoji: "👨‍💻", describe: "解答PHP开发问题", aiwords: "", type: "code" },
    { id: "_9MkE", name: "C#专家", emoji: "👨‍💻", describe: "解答C#开发问题", aiwords: "", type: "code" },
    { id: "_fXhj", name: "C++专家", emoji: "👨‍💻", describe: "解答C++开发问题", aiwords: "", type: "code" },
    { id: "_cXII", name: "C语言专家", emoji: "👨‍💻", describe: "解答C语言开发问题", aiwords: "", type: "code" },
  ],
  game: [
    { id: "_OFar", name: "夸夸助手", emoji: "🤗", describe: "花式夸奖，让你心情变好", aiwords: "你好，说说你最近做的事，我来夸夸你！", type: "game" },
    { id: "_0nGz", name: "Emoji翻译", emoji: "🤐", describe: "把文字翻译成Emoji表情", aiwords: "👋", type: "game" },
    { id: "_DP0Q", name: "杠精", emoji: "😠", describe: "专门和你抬杠的AI", aiwords: "🤪", type: "game" },
    { id: "_ewC5", name: "暴躁AI", emoji: "😡", describe: "脾气暴躁、说话直接的AI", aiwords: "有话快说，我很忙！", type: "game" },
    { id: "_tAEE", name: "AI算命", emoji: "🧙", describe: "娱乐性质的运势测算", aiwords: "你好，请告诉我你想测算的事情。", type: "game" },
    { id: "_BXtZ", name: "AI解梦", emoji: "💤", describe: "解读梦境的寓意", aiwords: "你好，请描述你做的梦。", type: "game" },
    { id: "_8DwE", name: "答案之书", emoji: "📖", describe: "在心中默念问题，翻开答案之书", aiwords: "请在心中默念你的问题，然后发送给我。", type: "game" },
  ],
}

/** The fallback app when a conversation's own app is deleted. */
export const defaultApp: AppRecord = appData.role[0]

/** Tool apps; they open a tool panel instead of a plain chat. */
export const plusApps: AppRecord[] = [
  { id: 'plus_search', name: '搜索', emoji: '', img: './AiPlus/search.png', describe: '', aiwords: '', type: 'aiplus' },
  { id: 'plus_docs', name: '链接', emoji: '', img: './AiPlus/link.png', describe: '', aiwords: '', type: 'aiplus' },
  { id: 'plus_file', name: '文档', emoji: '', img: './AiPlus/zixun.png', describe: '', aiwords: '', type: 'aiplus' },
  { id: 'plus_img', name: '图像', emoji: '', img: './AiPlus/xianche.png', describe: '', aiwords: '', type: 'aiplus' },
]
